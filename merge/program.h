#pragma once
// The program's run, from the banner to the exit status.

// The banner: an empty line, the version line, the credit line, an empty line.
void print_banner();

// The settings in force: output name, overlap value, an empty line and the two
// mapping lines.
void print_settings();

// Everything main does; returns the exit status.
int run_main(int argc, const char* const* argv);
