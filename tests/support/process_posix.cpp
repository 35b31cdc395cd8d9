/*
 * Runs a program to its end as a child process and collects its exit code, peak memory and output.
 * The three standard streams are fixed-name files in the working folder, removed after each run,
 * so two runs must not share a folder at the same time. Shell scripts take the same path, with
 * /bin/sh as the program.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/sandbox.h"

// POSIX has the program declare it; glibc declares it too, but only for _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace Vexo::testing {

namespace fs = std::filesystem;

RunResult runProcess(const fs::path& program, const std::vector<std::string>& arguments,
                     const std::string& input, const fs::path& folder) {
    // Files rather than pipes: nothing can block however much the program writes.
    const fs::path inPath = folder / ".stdin";
    const fs::path outPath = folder / ".stdout";
    const fs::path errPath = folder / ".stderr";
    // The temporary stream closes at the end of this statement, so the input is on disk before the
    // child opens it.
    std::ofstream(inPath, std::ios::binary) << input;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Actions run in the order added: the opens above come first, so a relative folder still
    // resolves from the caller's directory.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    std::vector<std::string> argvText{program.string()};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(argvText.size() + 1);
    for (std::string& text : argvText) {
        // These pointers reach into argvText, which must not change until the spawn is done.
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    RunResult result;
    pid_t child = 0;
    // posix_spawn returns the error number itself, so errno is not consulted here.
    if (const int failed =
            posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
        failed != 0) {
        result.noExitStatus = std::string("posix_spawn failed: ") + std::strerror(failed);
    } else {
        int status = 0;
        struct rusage usage {};
        pid_t waited = 0;
        while ((waited = wait4(child, &status, 0, &usage)) == -1 && errno == EINTR) {
        }
        if (waited == -1) {
            result.noExitStatus = std::string("wait4 failed: ") + std::strerror(errno);
        } else {
            result.peakMemoryKiB = static_cast<std::uint64_t>(usage.ru_maxrss);
            // Death by a signal is reported as shells do: SIGKILL, 9, gives 137.
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);

    auto slurp = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    };
    // After a failed spawn the output files may not exist; slurp then yields an empty string and
    // remove does nothing.
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    result.rawOut = result.out;
    result.rawErr = result.err;
    fs::remove(inPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
}

RunResult runShell(const Sandbox& sandbox, const std::string& script) {
    return runProcess("/bin/sh", {"-c", script}, "", sandbox.folder());
}

std::string shellProgram(const Sandbox& sandbox) {
    // The relative path holds because runShell starts the shell in the sandbox folder.
    return "./" + sandbox.executable().filename().string();
}

}  // namespace Vexo::testing
