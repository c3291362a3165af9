/*
 * Checks at run time that the C++ library in use converts characters, keeps list sizes and throws
 * catchable exceptions as expected, stopping at the first failure.
 */
#include <compat/sanity.h>

#include <list>
#include <locale>
#include <stdexcept>
#include <string>

namespace {

bool sanity_test_widen(char testchar)
{
    const std::ctype<char>& ct(std::use_facet<std::ctype<char>>(std::locale()));
    return ct.narrow(ct.widen(testchar), 'b') == testchar;
}

bool sanity_test_list(unsigned int size)
{
    std::list<unsigned int> test;
    for (unsigned int i = 0; i != size; ++i) test.push_back(i + 1);
    if (test.size() != size) return false;
    while (!test.empty()) {
        // The values 1 to size went in by order, so the last one equals the remaining count: 100,
        // then 99, down to 1.
        if (test.back() != test.size()) return false;
        test.pop_back();
    }
    return true;
}

} // namespace

bool sanity_test_range_fmt()
{
    std::string test;
    try {
        (void)test.at(1);
    } catch (const std::out_of_range&) {
        return true;
    } catch (...) {
    }
    return false;
}

bool glibcxx_sanity_test()
{
    return sanity_test_widen('a') && sanity_test_list(100) && sanity_test_range_fmt();
}
