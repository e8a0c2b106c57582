// The one way the hardware modules report an error: a line on the trace log. Before the
// logs exist (or without them, as in tools that run a single operation) the line is lost;
// logging never fails its caller.
#pragma once

void HWD_TraceLine(const wchar_t* format, ...);
