#include "ownfolder.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace kavritest {
namespace {

// Set for the child only; the child clears it so that test programs it starts
// get folders of their own too.
constexpr const char* kChildMark = "KAVRI_TEST_OWN_FOLDER";

namespace fs = std::filesystem;

// A hard link costs nothing and keeps the path the executable reports; a copy
// where the file system has no links.
bool placeExecutable(const fs::path& from, const fs::path& to)
{
    if (::link(from.c_str(), to.c_str()) == 0)
        return true;
    std::error_code error;
    return fs::copy_file(from, to, error);
}

} // namespace

int runFromOwnFolder(char** argv)
{
    if (std::getenv(kChildMark)) {
        ::unsetenv(kChildMark);
        return -1;
    }
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return -1;
    std::string pattern = executable.string() + ".run-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "note: no folder of its own beside %s (%s); running where it is\n",
                     executable.c_str(), std::strerror(errno));
        return -1;
    }
    const fs::path folder = pattern;
    const fs::path program = folder / executable.filename();
    if (!placeExecutable(executable, program)) {
        fs::remove_all(folder, error);
        return -1;
    }

    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // The child does not outlive a parent that ctest ends on a time-out.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        ::setenv(kChildMark, "1", 1);
        ::execv(program.c_str(), argv);
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    if (child < 0) {
        std::fprintf(stderr, "cannot start a child: %s\n", std::strerror(errno));
        fs::remove_all(folder, error);
        return 1;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    fs::remove_all(folder, error);
    if (WIFSIGNALED(status)) {
        // End as the child did, so that a crash reads as a crash.
        std::signal(WTERMSIG(status), SIG_DFL);
        std::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace kavritest
