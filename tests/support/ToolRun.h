// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A command-line tool run as users run it: a separate process in a scratch folder, with its exit
// status and what it wrote to standard output and standard error.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

struct ToolRun {
    int Status;
    std::string Out, Err;
};

inline std::string ReadFile(const std::filesystem::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs tool with args (a shell word list) and redirects (e.g. "<stdin") in dir; its output goes
// through the files "stdout" and "stderr" there. Status is -1 when the tool did not exit normally.
inline ToolRun RunTool(const std::filesystem::path &dir, const std::string &tool, const std::string &args,
                       const std::string &redirects = "") {
    const std::string cmd =
        "cd '" + dir.string() + "' && '" + tool + "' " + args + " " + redirects + " >stdout 2>stderr";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir / "stdout"), ReadFile(dir / "stderr")};
}
