#include "fitting/least_squares_normal.h"
void least_squares_normal(int, const std::vector<double>&, const std::vector<double>&, int, std::vector<double>&) {}
