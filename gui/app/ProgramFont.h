#pragma once
// The program's font: the system's general font at 10 points.

void set_program_font();
