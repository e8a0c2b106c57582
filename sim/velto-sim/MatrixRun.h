// One scenario of velto-sim matrix: the device copied, changed as the scenario says,
// booted, and judged by what stayed on it; and the result file the matrix gathers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "MatrixScenarios.h"

namespace velto_sim {

struct MatrixRunSettings {
    std::filesystem::path dir;   // the device the copies are made of
    std::filesystem::path work;  // WORK/NAME/ per scenario
    double timeScale = 0.05;     // VELTO_TIME_SCALE of the booted programs
    double timeout = 120;        // seconds a boot may take
};

inline std::filesystem::path MatrixCaseDir(const MatrixRunSettings& settings, const std::string& name) {
    return settings.work / name;
}

// What a boot left, in the words of the row, and how it differs from the expectation.
struct MatrixResult {
    std::string name;
    bool passed = false;
    std::string selfTest = "-";
    std::string firmware = "-";
    std::string restarts = "-";
    std::string cleanup = "-";
    std::string off = "-";
    std::string seconds = "-";
    std::vector<std::string> differences;
};

// Runs the scenario in this process: replaces WORK/NAME/ with the copy (device/), its
// console (console.txt), its last picture (screen.png, when a program drew one) and the
// self-test's results as the shell's boot screen showed them (results.png, when it had a
// window: the last picture it drew before the firmware took the display or it was switched off).
MatrixResult RunMatrixScenario(const MatrixScenario& scenario, const MatrixRunSettings& settings);

// result.ini: one "key=value" per line, differences repeated. Read: false without verdict.
bool WriteMatrixResult(const std::filesystem::path& file, const MatrixResult& result);
bool ReadMatrixResult(const std::filesystem::path& file, MatrixResult* result);

}  // namespace velto_sim
