// Runs programs one after another, each alternating with the minimal Qt Core program, and
// prints the median wall and CPU time of each with its ratio to the minimal program's.
//   startup_bench <runs> <commands file>
// The file's first line is the minimal program; every line is "label<TAB>program<TAB>arg…".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Command {
    std::string label;
    std::vector<std::string> words;
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
};

// One run of the command with its output thrown away; false when it could not be started.
bool RunOnce(Command& command)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& w : command.words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        std::freopen("/dev/null", "r", stdin);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return false;
    const auto end = std::chrono::steady_clock::now();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return false;
    command.wallMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    command.cpuMs.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
    return true;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: startup_bench <runs> <commands file>\n";
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    std::ifstream file(argv[2]);
    std::vector<Command> commands;
    for (std::string line; std::getline(file, line);) {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        Command command;
        std::getline(fields, command.label, '\t');
        for (std::string word; std::getline(fields, word, '\t');)
            command.words.push_back(word);
        if (!command.words.empty())
            commands.push_back(command);
    }
    if (commands.size() < 2) {
        std::cerr << "startup_bench: the file names no program to compare\n";
        return 2;
    }
    Command& minimal = commands[0];
    for (int i = 0; i < runs; ++i) {
        for (size_t c = 1; c < commands.size(); ++c) {
            if (!RunOnce(minimal) || !RunOnce(commands[c])) {
                std::cerr << "startup_bench: " << commands[c].words[0] << " cannot be run\n";
                return 1;
            }
        }
    }
    const double minimalWall = Median(minimal.wallMs);
    const double minimalCpu = Median(minimal.cpuMs);
    std::printf("%-34s %9s %8s %9s %8s\n", "program", "wall ms", "ratio", "cpu ms", "ratio");
    for (const Command& c : commands) {
        const double wall = Median(c.wallMs);
        const double cpu = Median(c.cpuMs);
        std::printf("%-34s %9.1f %8.2f %9.1f %8.2f\n", c.label.c_str(), wall,
            minimalWall > 0 ? wall / minimalWall : 0, cpu, minimalCpu > 0 ? cpu / minimalCpu : 0);
    }
    return 0;
}
