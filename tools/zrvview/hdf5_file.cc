#include "hdf5_file.h"
#include "hdf5_parts.h"
#include "waveform_parts.h"

#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace view
{
static_assert(sizeof(hid_t) == sizeof(int64_t), "Hdf5Writer keeps the library's identifiers");

namespace
{

bool put_attribute(hid_t object, const char *name, hid_t file_type, hid_t memory_type, const void *value)
{
    hid_t space = H5Screate(H5S_SCALAR);
    hid_t a = H5Acreate2(object, name, file_type, space, H5P_DEFAULT, H5P_DEFAULT);
    bool ok = a >= 0 && H5Awrite(a, memory_type, value) >= 0;
    if (a >= 0)
        H5Aclose(a);
    H5Sclose(space);
    return ok;
}

bool put_text(hid_t object, const char *name, const std::string &value)
{
    hid_t t = text_type();
    const char *text = value.c_str();
    bool ok = put_attribute(object, name, t, t, &text);
    H5Tclose(t);
    return ok;
}

bool put_float(hid_t object, const char *name, float value)
{
    return put_attribute(object, name, H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, &value);
}

bool put_double(hid_t object, const char *name, double value)
{
    return put_attribute(object, name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, &value);
}

bool put_dataset(hid_t group, const char *name, hid_t file_type, hid_t memory_type, const void *data,
                 std::size_t count)
{
    hsize_t dims[1] = { hsize_t(count) };
    hid_t space = H5Screate_simple(1, dims, nullptr);
    hid_t d = H5Dcreate2(group, name, file_type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    bool ok = d >= 0 && H5Dwrite(d, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) >= 0;
    if (d >= 0)
        ok = H5Dclose(d) >= 0 && ok;
    H5Sclose(space);
    return ok;
}

std::string base_name(const std::string &path)
{
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The preamble text, or one made of the preamble's fields when only those
// are known (a curve read back from CSV).
std::string preamble_text(const Waveform &w)
{
    if (!w.preamble.empty())
        return w.preamble;
    std::string text;
    for (const auto &[keyword, value] : w.facts)
        if (keyword != "instrument" && keyword != "date" && keyword != "time")
            text += (text.empty() ? "" : ";") + keyword + " " + value;
    return text;
}

std::string fact(const Waveform &w, const char *name)
{
    for (const auto &[keyword, value] : w.facts)
        if (keyword == name)
            return value;
    return "";
}

bool write_curve(hid_t group, const Waveform &w)
{
    const std::size_t n = point_count(w);
    bool ok = true;
    std::vector<double> volts(n);
    double increment = 0;
    if (!w.codes.empty()) {
        // The samples as the file stores them, and their volts by code.
        const bool one = w.format.bytes == 1;
        std::vector<double> by_code(std::size_t(1) << (8 * w.format.bytes));
        for (std::size_t c = 0; c < by_code.size(); ++c)
            by_code[c] = y_of_code(w, unsigned(c));
        for (std::size_t i = 0; i < n; ++i)
            volts[i] = by_code[w.codes[i]];
        hid_t file_type = one ? (w.format.is_signed ? H5T_STD_I8LE : H5T_STD_U8LE)
                              : (w.format.is_signed ? H5T_STD_I16LE : H5T_STD_U16LE);
        if (one) {
            std::vector<uint8_t> samples(w.codes.begin(), w.codes.end());
            ok = put_dataset(group, "samples", file_type,
                             w.format.is_signed ? H5T_NATIVE_INT8 : H5T_NATIVE_UINT8, samples.data(), n);
        } else {
            ok = put_dataset(group, "samples", file_type,
                             w.format.is_signed ? H5T_NATIVE_INT16 : H5T_NATIVE_UINT16, w.codes.data(), n);
        }
        const ScaleValues &s = w.scale;
        ok = ok && put_float(group, "YMULT", s.ymult) && put_float(group, "YOFF", s.yoff) &&
             put_float(group, "YZERO", s.yzero) && put_float(group, "XINCR", s.xincr) &&
             put_float(group, "XZERO", s.xzero) &&
             put_attribute(group, "PT_OFF", H5T_STD_I32LE, H5T_NATIVE_INT32, &s.pt_off);
        increment = double(s.xincr);
    } else {
        std::vector<double> time(n);
        for (std::size_t i = 0; i < n; ++i) {
            volts[i] = y_at(w, i);
            time[i] = x_at(w, i);
        }
        ok = put_dataset(group, "time", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, time.data(), n);
        // The scale values a headed ASCII file's preamble gives, as a
        // binary file's: the same attributes for the same curve.
        for (const char *name : { "YMULT", "YOFF", "YZERO", "XINCR", "XZERO" }) {
            float value = 0;
            if (ok && parse_decimal(fact(w, name), value))
                ok = put_float(group, name, value);
        }
        double pt_off = 0;
        if (ok && parse_decimal(fact(w, "PT_OFF"), pt_off) && pt_off == std::trunc(pt_off) &&
            std::fabs(pt_off) <= 2147483647.0) {
            const int32_t whole = static_cast<int32_t>(pt_off);
            ok = put_attribute(group, "PT_OFF", H5T_STD_I32LE, H5T_NATIVE_INT32, &whole);
        }
        double xincr = 0;
        if (!parse_decimal(fact(w, "XINCR"), xincr) && n > 1)
            xincr = (time[n - 1] - time[0]) / double(n - 1);
        increment = xincr;
    }
    ok = ok && put_dataset(group, "volts", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, volts.data(), n);
    ok = ok && put_double(group, "time_start", n ? x_at(w, 0) : 0) &&
         put_double(group, "time_increment", increment) && put_text(group, "XUNIT", w.xunit) &&
         put_text(group, "YUNIT", w.yunit) && put_text(group, "preamble", preamble_text(w)) &&
         put_text(group, "identification", w.title) && put_text(group, "source_file", w.path);
    const std::string instrument = fact(w, "instrument");
    if (ok && !instrument.empty())
        ok = put_text(group, "instrument", instrument);
    return ok;
}

hid_t open_or_make_group(hid_t parent, const std::string &name)
{
    if (H5Lexists(parent, name.c_str(), H5P_DEFAULT) > 0)
        return H5Gopen2(parent, name.c_str(), H5P_DEFAULT);
    return H5Gcreate2(parent, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
}

// The group name for a curve: its source (else its file), with _2, _3, ...
// after a name taken (a second curve of a channel).
std::string free_name(hid_t parent, std::string curve)
{
    const std::string base = curve;
    for (int n = 2; H5Lexists(parent, curve.c_str(), H5P_DEFAULT) > 0; ++n)
        curve = base + "_" + std::to_string(n);
    return curve;
}

// The rows of acquisition_times, as the file stores them.
struct TimeRow {
    int32_t acquisition;
    double elapsed;
};

hid_t time_row_type()
{
    hid_t t = H5Tcreate(H5T_COMPOUND, sizeof(TimeRow));
    H5Tinsert(t, "acquisition", HOFFSET(TimeRow, acquisition), H5T_NATIVE_INT32);
    H5Tinsert(t, "elapsed", HOFFSET(TimeRow, elapsed), H5T_NATIVE_DOUBLE);
    return t;
}

hid_t time_row_file_type()
{
    hid_t t = H5Tcreate(H5T_COMPOUND, 4 + 8);
    H5Tinsert(t, "acquisition", 0, H5T_STD_I32LE);
    H5Tinsert(t, "elapsed", 4, H5T_IEEE_F64LE);
    return t;
}

// The rows kept so far appended to acquisition_times (made at the first).
bool flush_times(Hdf5Writer &w)
{
    if (w.pending_acquisitions.empty())
        return true;
    std::vector<TimeRow> rows(w.pending_acquisitions.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = { int32_t(w.pending_acquisitions[i]), w.pending_elapsed[i] };
    w.pending_acquisitions.clear();
    w.pending_elapsed.clear();
    hid_t d = w.times;
    bool ok = true;
    if (d < 0) {
        hsize_t dims[1] = { 0 }, most[1] = { H5S_UNLIMITED }, chunk[1] = { hsize_t(TIME_ROWS_KEPT) };
        hid_t space = H5Screate_simple(1, dims, most);
        hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
        hid_t type = time_row_file_type();
        ok = H5Pset_chunk(plist, 1, chunk) >= 0;
        d = ok ? H5Dcreate2(w.file, "acquisition_times", type, space, H5P_DEFAULT, plist, H5P_DEFAULT) : -1;
        H5Tclose(type);
        H5Pclose(plist);
        H5Sclose(space);
        w.times = d;
        ok = d >= 0;
    }
    hsize_t start[1] = { w.times_written }, count[1] = { hsize_t(rows.size()) };
    hsize_t size[1] = { w.times_written + rows.size() };
    ok = ok && H5Dset_extent(d, size) >= 0;
    if (ok) {
        hid_t file_space = H5Dget_space(d);
        hid_t memory_space = H5Screate_simple(1, count, nullptr);
        hid_t type = time_row_type();
        ok = H5Sselect_hyperslab(file_space, H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0 &&
             H5Dwrite(d, type, memory_space, file_space, H5P_DEFAULT, rows.data()) >= 0;
        H5Tclose(type);
        H5Sclose(memory_space);
        H5Sclose(file_space);
    }
    w.times_written += rows.size();
    return ok;
}

// An acquisition's start, once: attributes of its group and a row of
// acquisition_times.
bool put_time(Hdf5Writer &w, hid_t group, int acquisition, const IndexTime &time)
{
    if (H5Aexists(group, "time") > 0)
        return true;
    bool ok = put_text(group, "time", time.text) && put_double(group, "elapsed", time.elapsed);
    w.pending_acquisitions.push_back(acquisition);
    w.pending_elapsed.push_back(time.elapsed);
    if (w.pending_acquisitions.size() >= TIME_ROWS_KEPT)
        ok = flush_times(w) && ok;
    return ok;
}

// The library's failure: the system's reason when it set one.
void note_failure(Hdf5Writer &w)
{
    w.ok = false;
    if (!w.write_errno)
        w.write_errno = errno;
}

// File access with a small metadata cache: the library's default one grows
// with the file's groups up to 32 MB, most of the memory a large run would
// take.
constexpr std::size_t METADATA_CACHE = std::size_t(1) << 18;
constexpr int FREE_LISTS = 1 << 20;

hid_t small_cache_access()
{
    hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    H5AC_cache_config_t config;
    config.version = H5AC__CURR_CACHE_CONFIG_VERSION;
    if (access >= 0 && H5Pget_mdc_config(access, &config) >= 0) {
        config.set_initial_size = true;
        config.initial_size = METADATA_CACHE / 2;
        config.max_size = METADATA_CACHE;
        config.min_size = std::min(config.min_size, METADATA_CACHE / 2);
        H5Pset_mdc_config(access, &config);
    }
    return access;
}

} // namespace

bool start_hdf5(const std::string &name, const Inputs &inputs, Hdf5Writer &w, std::string &error)
{
    quiet();
    w = Hdf5Writer {};
    if (!reserve_output(name, inputs, w.out, error))
        return false;
    errno = 0;
    // The library's free lists keep what it frees, up to 16 MB a kind by
    // default: bounded here, as the cache.
    H5set_free_list_limits(FREE_LISTS, FREE_LISTS / 4, FREE_LISTS, FREE_LISTS / 4, FREE_LISTS,
                           FREE_LISTS / 4);
    const hid_t access = small_cache_access();
    w.file = H5Fcreate(w.out.temp.empty() ? name.c_str() : w.out.temp.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT,
                       access >= 0 ? access : H5P_DEFAULT);
    if (access >= 0)
        H5Pclose(access);
    if (w.file < 0)
        note_failure(w);
    return true;
}

bool add_to_hdf5(Hdf5Writer &w, const Waveform &wave, const IndexTime *time)
{
    if (!w.ok)
        return false;
    errno = 0;
    const int a = acquisition_of(wave);
    hid_t parent = a ? open_or_make_group(w.file, "acquisition_" + std::to_string(a)) : w.file;
    std::string curve = source_of(wave);
    if (curve.empty())
        curve = base_name(wave.path);
    hid_t group = parent >= 0 ? H5Gcreate2(parent, free_name(parent, curve).c_str(), H5P_DEFAULT, H5P_DEFAULT,
                                           H5P_DEFAULT)
                              : -1;
    bool ok = group >= 0 && write_curve(group, wave);
    if (group >= 0)
        ok = H5Gclose(group) >= 0 && ok;
    if (ok && a && time)
        ok = put_time(w, parent, a, *time);
    if (a && parent >= 0)
        H5Gclose(parent);
    if (!ok)
        note_failure(w);
    return ok;
}

bool finish_hdf5(Hdf5Writer &w, std::string &error)
{
    errno = 0;
    if (w.ok && !flush_times(w))
        note_failure(w);
    if (w.times >= 0 && H5Dclose(w.times) < 0)
        note_failure(w);
    if (w.file >= 0 && !put_text(w.file, "creator", "zrvview"))
        note_failure(w);
    if (w.file >= 0 && H5Fclose(w.file) < 0)
        note_failure(w);
    w.file = w.times = -1;
    if (!w.ok && w.write_errno == 0) {
        discard_output(w.out);
        error = "cannot write: the HDF5 library failed";
        return false;
    }
    return finish_output(w.out, !w.ok, w.write_errno ? w.write_errno : EIO, error);
}

void abandon_hdf5(Hdf5Writer &w)
{
    if (w.times >= 0)
        H5Dclose(w.times);
    if (w.file >= 0)
        H5Fclose(w.file);
    w.file = w.times = -1;
    discard_output(w.out);
}

bool write_hdf5(const std::vector<Waveform> &waves, const std::string &name, const Inputs &inputs,
                std::string &error)
{
    Hdf5Writer w;
    if (!start_hdf5(name, inputs, w, error))
        return false;
    for (const Waveform &wave : waves)
        if (!add_to_hdf5(w, wave, nullptr))
            break;
    return finish_hdf5(w, error);
}

} // namespace view
