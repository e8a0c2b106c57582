/*
 * Runs the built velto-sim as a child process and hands its exit code and output back to a test.
 * RunVeltoSim builds the argument and environment arrays, points the child's standard streams at
 * unnamed files, polls for its end and reads the files only afterwards. Files rather than pipes
 * mean that a child with much output never blocks on a reader. A failed start or a timeout is
 * recorded as a test failure, and the result is still returned. The other helpers prepare and
 * inspect files on the host.
 */
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform_testing/TempDevice.h"

extern char** environ;

namespace velto_sim_testing {

namespace fs = std::filesystem;

fs::path BinDir() {
    if (const char* build = std::getenv("VELTO_BUILD_DIR")) return fs::path(build) / "bin";
    return fs::read_symlink("/proc/self/exe").parent_path();
}

std::string ReadFile(const fs::path& path) { return platform_testing::ReadHostFile(path); }

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

fs::path MakeScratchFolder(const std::string& prefix) {
    // mkdtemp writes the chosen name over the X characters, so it needs a writable string, which
    // then holds the result.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

void RemoveScratchFolder(const fs::path& folder) {
    // With an error code remove_all reports a failure instead of throwing, so a failed clean-up
    // does not end a test.
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
}

bool ToolResult::Has(const std::string& line) const {
    // The added line end lets the first line match like the others. With "ab\nc\n", "ab" and "c"
    // match but "b" does not.
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

namespace {

// An unnamed file that holds one output stream of the child. The child gets it only as its
// standard output or error, not as a stray descriptor that the programs it starts inherit.
class Capture {
public:
    Capture() : m_file(std::tmpfile()) {
        // dup2 does not copy this flag, so the child's descriptors 1 and 2 stay open across exec
        // while the original closes.
        if (m_file != nullptr) fcntl(fileno(m_file), F_SETFD, FD_CLOEXEC);
    }
    ~Capture() {
        if (m_file != nullptr) std::fclose(m_file);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    bool Open() const { return m_file != nullptr; }
    int Descriptor() const { return fileno(m_file); }
    // Call this only after the child has ended: both share one file offset, which the child leaves
    // at the end and rewind moves.
    std::string Text() const {
        std::string text;
        std::rewind(m_file);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), m_file)) > 0) text.append(buffer, n);
        return text;
    }

private:
    std::FILE* m_file;
};

std::vector<std::string> Environment(const std::vector<std::string>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        // The name keeps its "=", so a change of "PATH=" does not replace "PATHS=". An entry
        // without "=" gets an empty name and is kept.
        const std::string name = text.substr(0, equals == std::string::npos ? 0 : equals + 1);
        const bool replaced = !name.empty() && std::any_of(changes.begin(), changes.end(), [&](const std::string& change) {
            return change.rfind(name, 0) == 0;
        });
        if (!replaced) entries.push_back(text);
    }
    entries.insert(entries.end(), changes.begin(), changes.end());
    return entries;
}

// The pointers lead into the strings, so the vector must outlive them and stay unchanged. The
// closing null is what posix_spawn takes as the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ToolResult RunVeltoSim(const std::vector<std::string>& arguments, const ToolOptions& options) {
    ToolResult result;
    std::vector<std::string> args = {(BinDir() / "velto-sim").string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = Environment(options.environment);
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(environment);

    Capture out;
    Capture err;
    if (!out.Open() || !err.Open()) {
        ADD_FAILURE() << "cannot create the files for the output of " << argv[0];
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.Descriptor(), 1);
    // When both streams go to one file they share its offset, so the texts follow each other in
    // the order written.
    posix_spawn_file_actions_adddup2(&actions, options.errorIntoOutput ? out.Descriptor() : err.Descriptor(), 2);
    pid_t pid = 0;
    // posix_spawn returns the error number itself. It does no PATH search, so argv[0] has to be
    // the full path.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return result;
    }
    bool done = false;
    // Each round sleeps 10 ms, so 60 seconds make 6000 rounds; the time of the calls comes on top.
    for (int i = 0; i < options.seconds * 100 && !done; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            done = true;
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        } else {
            usleep(10000);
        }
    }
    if (!done) {
        kill(pid, SIGKILL);
        // This wait collects the killed child, so no zombie stays and nothing writes to the files
        // read below. The exit code remains -1.
        waitpid(pid, nullptr, 0);
        ADD_FAILURE() << "velto-sim did not end within " << options.seconds << " s";
    }
    result.out = out.Text();
    result.err = err.Text();
    return result;
}

}  // namespace velto_sim_testing
