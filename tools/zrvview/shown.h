// Text from files and the command line as a message on a terminal shows
// it: never a control sequence the terminal would act on.
#pragma once

#include <string>
#include <string_view>

namespace view
{

// The text with control bytes written as escapes (\r, \n, \t, \xHH): the
// C0 ones and DEL, the C1 ones (as UTF-8 or as single bytes) and bytes
// that are no UTF-8. Other text, UTF-8 letters included, stays as it is.
std::string shown(std::string_view text);

} // namespace view
