// What the HDF5 writer and reader share.
#pragma once

#include <hdf5.h>

namespace view
{

// The library's own error printing is off: failures become one message.
inline void quiet() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

inline hid_t text_type()
{
    hid_t t = H5Tcopy(H5T_C_S1);
    H5Tset_size(t, H5T_VARIABLE);
    H5Tset_cset(t, H5T_CSET_UTF8);
    return t;
}

} // namespace view
