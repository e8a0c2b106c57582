// The contact sheet of velto-sim matrix: one tile per scenario with the last picture its
// device's display showed, or, when no program drew one, the scenario's console verdict.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velto_sim {

struct MatrixTile {
    std::string name;
    bool passed = false;
    std::filesystem::path screen;   // PNG of the final screen; empty or missing: none
    std::vector<std::string> lines;  // drawn in place of a screen (console verdict)
};

// Writes the sheet (PNG, JPEG or BMP after the name); false with the reason in *error.
bool WriteMatrixSheet(const std::filesystem::path& file, const std::vector<MatrixTile>& tiles, std::string* error);

}  // namespace velto_sim
