#pragma once
// One console line: every report of the system goes to standard output,
// ended by a newline and flushed, so pipelines see lines as they happen.
#include <iostream>

template <class... Parts>
void say(const Parts&... parts)
{
    (std::cout << ... << parts);
    std::cout << std::endl;
}
