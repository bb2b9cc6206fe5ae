#pragma once

#include <filesystem>

// Where the Linux host finds the exit-code runner (exit_code_runner/exit_code_runner.c), the
// Windows program through which it starts a program whose full exit code it needs.
namespace installer::platform::linux_host {

// "vantrell-exit-code-runner.exe" beside the running executable when it is there, else the
// runner the build produced (its path fixed at build time), so test programs elsewhere in the
// build tree find it too. Any thread; one file-system query.
std::filesystem::path exitCodeRunnerPath();

}  // namespace installer::platform::linux_host
