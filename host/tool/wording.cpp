// Lists of names, letter case and the nearest name, for the host tool's
// messages.
#include "host/tool/wording.h"

#include <algorithm>
#include <cctype>

namespace qdh::tool {

std::string join_words(const std::vector<std::string>& words, const std::string& last) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? " " + last + " " : ", ";
        text += words[i];
    }
    return text;
}

namespace {

// Edits that turn a into b, a swap of neighbours counting as one.
std::size_t edits(const std::string& a, const std::string& b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

} // namespace

std::string lower_case(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string nearest_name(const std::string& word, const std::vector<std::string>& names) {
    // Names and words are short: a slip is one or two edits, and never half
    // of the name, or "in" would be taken for "info".
    const std::string typed = lower_case(word);
    std::string best;
    std::size_t best_edits = 3;
    for (const std::string& name : names) {
        const std::size_t e = edits(typed, lower_case(name));
        if (e < best_edits && 2 * e < name.size()) best = name, best_edits = e;
    }
    return best;
}

} // namespace qdh::tool
