#include "merge/program.h"

int main(int argc, char** argv) { return run_main(argc, argv); }
