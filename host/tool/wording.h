// How the host tool words its lists of names in a message, and which known
// name a mistyped one most likely meant.
#pragma once

#include <string>
#include <vector>

namespace qdh::tool {

// "a", "a and b", "a, b and c" (with `last` in place of "and").
std::string join_words(const std::vector<std::string>& words, const std::string& last = "and");

// The text in lower case (ASCII letters only), as names are compared.
std::string lower_case(std::string s);

// The known name nearest to `word` when it is close enough to be a slip of
// the keyboard (a letter missing, extra, wrong or two swapped, letter case
// aside), else empty. Of names equally near, the first.
std::string nearest_name(const std::string& word, const std::vector<std::string>& names);

} // namespace qdh::tool
