// Stands in for a shell that hangs: it waits (at most two minutes, so that nothing is left
// behind for long if the killer fails) and never ends by itself before that.
#include "platform/program.h"
#include "platform/sync.h"

namespace {

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, wchar_t* commandLine, int showCommand) {
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, 120000);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return PLAT_RunProgram(argc, argv, &WinMain); }
