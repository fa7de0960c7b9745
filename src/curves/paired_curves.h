#pragma once
// Result files that come in pairs (the two bare eigenvalue files, the two concavity files) hold
// the same values of h in the same order when one run wrote them both.

#include <string>
#include <vector>

// Throws run_error naming both files and the first sample where their h differ, e.g.
// "eigenvalue1-bare.dat and eigenvalue2-bare.dat are not a pair: sample 5 has h = 3 in
// eigenvalue1-bare.dat but h = 4 in eigenvalue2-bare.dat (run anticrossing again to write
// both)", or where one of them ends early ("... holds 7 samples and ... 5, so sample 6 (h = 6)
// is missing from ..."). Two NaN count as the same h. `rerun` names the program that writes
// the pair.
void require_same_h(const std::string& first_name, const std::vector<double>& first_h,
                    const std::string& second_name, const std::vector<double>& second_h,
                    const std::string& rerun);
