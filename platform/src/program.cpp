#include "platform/program.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/device.h"
#include "platform/text.h"
#include "waitable.h"

namespace {

// The module handle of the program image; the device's executables load at this address.
HINSTANCE const kProgramInstance = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x10000));

const char* ProgramName(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr) {
        return "program";
    }
    const char* slash = std::strrchr(argv[0], '/');
    return slash != nullptr ? slash + 1 : argv[0];
}

}  // namespace

HINSTANCE PLAT_GetProgramInstance() { return kProgramInstance; }

namespace {
std::wstring* ProgramCommandLine() {
    static std::wstring* commandLine = new std::wstring;
    return commandLine;
}
}  // namespace

wchar_t* GetCommandLineW() { return ProgramCommandLine()->data(); }

int PLAT_RunProgram(int argc, char** argv, WINMAIN_PROC winMain) {
    std::string error;
    if (!platform::AttachDevice({}, &error)) {
        std::fprintf(stderr, "%s: %s\n", ProgramName(argc, argv), error.c_str());
        return 1;
    }
    if (const char* cePath = std::getenv("VELTO_CE_PROGRAM")) {
        platform::SetCurrentProgramPath(PLAT_Utf8ToWide(cePath));
    }

    // CreateProcessW passes the command line as one argument; a program started by hand
    // with several gets them joined by blanks.
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        line += argv[i];
    }
    // WinMain may write into its command line, so it gets storage that lives on.
    std::wstring* commandLine = ProgramCommandLine();
    *commandLine = PLAT_Utf8ToWide(line);

    int result = winMain(kProgramInstance, nullptr, commandLine->data(), 1);

    std::fflush(nullptr);
    if (platform::detail::RunningPlatformThreads() > 0) {
        // Threads of the program still run: end the process at once, as the device ends a
        // process with all its threads, instead of destroying static objects under them.
        ::_exit(result);
    }
    return result;
}
