// A writer process for the shared-log tests: builds one log object per thread on the shared
// file, reports ready, waits for the start signal and then writes its records from all
// threads at once. With "late" it creates its objects only after the start signal, so that
// many processes create and write at the same moment, as programs starting together do;
// with "bounded" the objects bound the file at creation, as the trace log does.
//   diagnostics_log_writer <process number> <threads> <records per thread> [late] [bounded]
// With "hold" it instead takes the log's mutex, opens the file as the log does, tells so and
// waits to be killed, with a working set of some size as a real program has.
//   diagnostics_log_writer hold
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "SharedLog.h"
#include "diagnostics/Log.h"
#include "platform/device.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace {

struct Writer {
    int process;
    int thread;
    int records;
    CLog* log;
};

DWORD WriterThread(void* parameter) {
    auto* writer = static_cast<Writer*>(parameter);
    for (int i = 0; i < writer->records; ++i) {
        writer->log->WriteLine(L"p%d t%d n%05d %s", writer->process, writer->thread, i, diagnostics_test::kPayload);
    }
    return 0;
}

int Hold() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, diagnostics_test::kSharedMutex);
    if (WaitForSingleObject(mutex, 10000) != WAIT_OBJECT_0) return 66;
    HANDLE file = CreateFileW(diagnostics_test::kSharedLog, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 69;
    std::vector<char> memory(64u << 20, 1);
    HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, diagnostics_test::kHoldingEvent);
    SetEvent(holding);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return memory[memory.size() / 2] == 1 ? 70 : 71;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "hold") {
        std::string error;
        if (!platform::AttachDevice("", &error)) return 65;
        return Hold();
    }
    bool late = false;
    bool bounded = false;
    for (int i = 4; i < argc; ++i) {
        late = late || std::string(argv[i]) == "late";
        bounded = bounded || std::string(argv[i]) == "bounded";
    }
    if (argc < 4 || argc - 4 != int(late) + int(bounded)) {
        std::fprintf(stderr, "usage: diagnostics_log_writer PROCESS THREADS RECORDS [late] [bounded]\n");
        return 64;
    }
    std::string error;
    if (!platform::AttachDevice("", &error)) {
        std::fprintf(stderr, "diagnostics_log_writer: %s\n", error.c_str());
        return 65;
    }
    const int process = std::atoi(argv[1]);
    const int threads = std::atoi(argv[2]);
    const int records = std::atoi(argv[3]);

    std::vector<Writer> writers;
    auto create = [&] {
        for (int t = 0; t < threads; ++t) {
            writers.push_back(
                Writer{process, t, records,
                       new CLog(diagnostics_test::kSharedLog, diagnostics_test::kSharedMutex,
                                LOGFLAG_THREADID | (bounded ? 0 : LOGFLAG_NOSIZECHECK))});
        }
    };
    if (!late) create();

    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, diagnostics_test::ReadyEventName(process).c_str());
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, diagnostics_test::kGoEvent);
    SetEvent(ready);
    if (WaitForSingleObject(go, 30000) != WAIT_OBJECT_0) {
        return 67;
    }
    if (late) create();
    std::vector<HANDLE> handles;
    for (Writer& writer : writers) {
        handles.push_back(CreateThread(nullptr, 0, &WriterThread, &writer, 0, nullptr));
    }
    int status = 0;
    for (HANDLE handle : handles) {
        if (WaitForSingleObject(handle, 120000) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "diagnostics_log_writer: a writer thread did not end\n");
            std::_Exit(68);
        }
        CloseHandle(handle);
    }
    for (Writer& writer : writers) delete writer.log;
    for (HANDLE handle : {ready, go}) CloseHandle(handle);
    return status;
}
