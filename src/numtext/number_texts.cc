#include "numtext/number_texts.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

void make_text(NumberText &slot, double v, int precision, char separator)
{
    char text[FORMAT_E3_MAX + 1];
    std::size_t n = format_e3(text, v, precision);
    text[n++] = separator;
    std::memcpy(slot.text, text, sizeof slot.text);
    slot.length = static_cast<unsigned char>(n);
}

bool reset_column(TextColumn &column, std::size_t size)
{
    column.texts.reset();
    column.texts.reset(new (std::nothrow) NumberText[size]());
    column.size = column.texts ? size : 0;
    column.made = 0;
    return column.texts != nullptr;
}

bool grow_column(TextColumn &column, std::size_t size)
{
    if (column.texts && size <= column.size)
        return true;
    std::unique_ptr<NumberText[]> grown(new (std::nothrow) NumberText[size]());
    if (grown && column.texts)
        std::copy(column.texts.get(), column.texts.get() + column.size, grown.get());
    column.texts = std::move(grown);
    column.size = column.texts ? size : 0;
    column.made = column.texts ? std::min(column.made, column.size) : 0;
    return column.texts != nullptr;
}

namespace
{

void make_missing(TextColumn &column, MakeText make, const void *context, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        if (column.texts[i].length == 0)
            make(context, i, column.texts[i]);
}

} // namespace

void make_all_texts(TextColumn &column, MakeText make, const void *context)
{
    if (!column.texts || column.made >= column.size)
        return;
    // A thread pays for itself from some thousands of texts on.
    constexpr std::size_t TEXTS_A_THREAD = 8192;
    const std::size_t todo = column.size - column.made;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts =
        std::min({ std::size_t { 8 }, cores, std::max<std::size_t>(1, todo / TEXTS_A_THREAD) });
    const std::size_t part = (todo + parts - 1) / parts;
    std::vector<std::thread> helpers;
    std::size_t from = column.made + part;
    for (; from < column.size; from += part) {
        const std::size_t to = std::min(column.size, from + part);
        try {
            helpers.emplace_back(make_missing, std::ref(column), make, context, from, to);
        } catch (const std::system_error &) {
            make_missing(column, make, context, from, to); // no thread to be had: here, then
        }
    }
    make_missing(column, make, context, column.made, std::min(column.size, column.made + part));
    for (std::thread &helper : helpers)
        helper.join();
    column.made = column.size;
}
