// The wall time of the whole scenario matrix on a fresh demo device, one scenario at a time
// and several at once (the argument is --jobs). The one-job run is the anchor the others are
// read against.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Runs velto-sim with its output discarded; its exit status, or -1.
int VeltoSim(std::vector<std::string> args) {
    args.insert(args.begin(), (BinDir() / "velto-sim").string());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_MatrixWallTime(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "velto-matrix-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path scratch = pattern;
    const fs::path device = scratch / "device";
    if (VeltoSim({"new", device.string()}) != 0) {
        state.SkipWithError("velto-sim new failed");
    } else {
        const std::string jobs = std::to_string(state.range(0));
        for (auto _ : state) {
            if (VeltoSim({"matrix", device.string(), "--jobs", jobs, "--work", (scratch / "work").string()}) != 0) {
                state.SkipWithError("a scenario differs from its expectation");
                break;
            }
        }
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
}
BENCHMARK(BM_MatrixWallTime)->Arg(1)->Arg(4)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
