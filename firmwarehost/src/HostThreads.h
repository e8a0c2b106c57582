// The host's view of its threads for the status and the invalid-parameter hook.
#pragma once

enum eHOST_THREAD : int {
    HOST_THREAD_DC = 0,
    HOST_THREAD_MRT = 1,
    HOST_THREAD_GUI = 2,
    HOST_THREAD_MC = 3,
    HOST_THREAD_SYSCHECK = 4,
    HOST_THREAD_COUNT = 5,
};
enum eHOST_THREAD_STATE : int {
    HOST_THREAD_NONE = 0,
    HOST_THREAD_CREATED = 1,
    HOST_THREAD_RUNNING = 2,
    HOST_THREAD_ENDED = 3,
};
int HOST_GetThreadState(int index);
