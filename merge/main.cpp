/*
 * Program entry: calls report_exhausted_memory, then returns run_main's status.
 */
#include "merge/program.h"
#include "platform/heap.h"

int main(int argc, char** argv)
{
    platform::report_exhausted_memory();
    return run_main(argc, argv);
}
