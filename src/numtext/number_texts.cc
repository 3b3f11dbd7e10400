#include "numtext/number_texts.h"

#include <algorithm>
#include <new>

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

void make_all_texts(TextColumn &column, MakeText make, const void *context)
{
    if (!column.texts)
        return;
    for (std::size_t i = column.made; i < column.size; ++i)
        if (column.texts[i].length == 0)
            make(context, i, column.texts[i]);
    column.made = column.size;
}
