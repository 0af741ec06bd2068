// A decimal number read as std::from_chars reads a double, also where the standard library has no
// floating-point from_chars (Emscripten's libc++): the same grammar, then the C library's correctly
// rounded strtod on it.
#pragma once

#include <cctype>
#include <charconv>
#include <system_error>

#if !defined(__cpp_lib_to_chars)
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#endif

namespace lw::values {

/// std::from_chars(first, last, value) in its general format.
inline std::from_chars_result fromCharsDouble(const char* first, const char* last, double& value)
{
#if defined(__cpp_lib_to_chars)
    return std::from_chars(first, last, value);
#else
    // The longest prefix of the general format: '-'? then inf, infinity, nan, nan(chars), or
    // digits with a point and an exponent.
    const char* p = first;
    if (p != last && *p == '-')
        ++p;
    const auto word = [&](const char* w) {
        const char* q = p;
        for (; *w; ++w, ++q)
            if (q == last || std::tolower(static_cast<unsigned char>(*q)) != *w)
                return static_cast<const char*>(nullptr);
        return q;
    };
    const auto digits = [&](const char* q) {
        while (q != last && std::isdigit(static_cast<unsigned char>(*q)))
            ++q;
        return q;
    };
    const char* end = nullptr;
    if (const char* infinity = word("infinity")) {
        end = infinity;
    } else if (const char* inf = word("inf")) {
        end = inf;
    } else if (const char* nan = word("nan")) {
        end = nan;
        if (end != last && *end == '(') {
            const char* r = end + 1;
            while (r != last && (std::isalnum(static_cast<unsigned char>(*r)) || *r == '_'))
                ++r;
            if (r != last && *r == ')')
                end = r + 1;
        }
    } else {
        const char* intEnd = digits(p);
        const char* q = intEnd;
        bool any = intEnd != p;
        if (q != last && *q == '.') {
            const char* fracEnd = digits(q + 1);
            any = any || fracEnd != q + 1;
            q = fracEnd;
        }
        if (!any)
            return {first, std::errc::invalid_argument};
        end = q;
        if (q != last && (*q == 'e' || *q == 'E')) {
            const char* e = q + 1;
            if (e != last && (*e == '+' || *e == '-'))
                ++e;
            if (const char* eEnd = digits(e); eEnd != e)
                end = eEnd;
        }
    }
    // strtod reads the same text, with the C locale's decimal point, which is a program's default.
    const std::string text(first, end);
    errno = 0;
    char* stop = nullptr;
    const double v = std::strtod(text.c_str(), &stop);
    if (stop != text.c_str() + text.size())
        return {first, std::errc::invalid_argument};
    // Too large, or too small to be anything but zero: out of range, the value left as it was.
    if (errno == ERANGE && (std::isinf(v) || v == 0.0))
        return {end, std::errc::result_out_of_range};
    value = v;
    return {end, std::errc()};
#endif
}

} // namespace lw::values
