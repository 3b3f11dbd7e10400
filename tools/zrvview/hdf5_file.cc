#include "hdf5_file.h"
#include "waveform_parts.h"

#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace view
{
namespace
{

// The library's own error printing is off: failures become one message.
void quiet() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

hid_t text_type()
{
    hid_t t = H5Tcopy(H5T_C_S1);
    H5Tset_size(t, H5T_VARIABLE);
    H5Tset_cset(t, H5T_CSET_UTF8);
    return t;
}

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

// Reading back.

bool get_attribute(hid_t object, const char *name, hid_t memory_type, void *value)
{
    if (H5Aexists(object, name) <= 0)
        return false;
    hid_t a = H5Aopen(object, name, H5P_DEFAULT);
    bool ok = a >= 0 && H5Aread(a, memory_type, value) >= 0;
    if (a >= 0)
        H5Aclose(a);
    return ok;
}

std::string get_text(hid_t object, const char *name)
{
    if (H5Aexists(object, name) <= 0)
        return "";
    hid_t a = H5Aopen(object, name, H5P_DEFAULT);
    hid_t stored = H5Aget_type(a);
    std::string value;
    if (H5Tget_class(stored) == H5T_STRING && H5Tis_variable_str(stored) > 0) {
        hid_t t = text_type();
        char *text = nullptr;
        if (H5Aread(a, t, &text) >= 0 && text) {
            value = text;
            H5free_memory(text);
        }
        H5Tclose(t);
    }
    H5Tclose(stored);
    H5Aclose(a);
    return value;
}

// A one-dimensional dataset's values in the memory type; false when absent.
template <typename T>
bool get_dataset(hid_t group, const char *name, hid_t memory_type, std::vector<T> &values)
{
    if (H5Lexists(group, name, H5P_DEFAULT) <= 0)
        return false;
    hid_t d = H5Dopen2(group, name, H5P_DEFAULT);
    if (d < 0)
        return false;
    hid_t space = H5Dget_space(d);
    hsize_t dims[1] = { 0 };
    bool ok = H5Sget_simple_extent_ndims(space) == 1 &&
              H5Sget_simple_extent_dims(space, dims, nullptr) == 1 && dims[0] > 0 &&
              dims[0] <= hsize_t(1) << 31;
    if (ok) {
        values.resize(std::size_t(dims[0]));
        ok = H5Dread(d, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0;
    }
    H5Sclose(space);
    H5Dclose(d);
    return ok;
}

int number_after(const std::string &name, const char *prefix)
{
    std::size_t n = std::strlen(prefix);
    if (name.compare(0, n, prefix) != 0 || name.size() == n || name.size() > n + 9)
        return 0;
    int v = 0;
    for (std::size_t i = n; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        v = v * 10 + (name[i] - '0');
    }
    return v;
}

bool read_curve(hid_t group, const std::string &path, const std::string &name, int acquisition, Waveform &w,
                std::string &error)
{
    w = Waveform {};
    w.path = path;
    w.kind = FileKind::hdf5;
    w.acquisition = acquisition;
    if (const std::string source = source_named(name); source == name)
        w.source = source;
    w.xunit = get_text(group, "XUNIT");
    w.yunit = get_text(group, "YUNIT");
    w.preamble = get_text(group, "preamble");
    Preamble preamble = parse_preamble(w.preamble);
    take_preamble_facts(preamble, w);
    const std::string instrument = get_text(group, "instrument");
    if (!instrument.empty())
        w.facts.insert(w.facts.begin(), { "instrument", instrument });
    if (w.title.empty())
        w.title = get_text(group, "identification");
    const std::string where = (acquisition ? "acquisition_" + std::to_string(acquisition) + "/" : "") + name;
    w.part = where;

    hid_t stored = -1;
    if (H5Lexists(group, "samples", H5P_DEFAULT) > 0) {
        hid_t d = H5Dopen2(group, "samples", H5P_DEFAULT);
        stored = H5Dget_type(d);
        H5Dclose(d);
    }
    if (stored >= 0) {
        w.format.bytes = int(H5Tget_size(stored));
        w.format.is_signed = H5Tget_sign(stored) == H5T_SGN_2;
        H5Tclose(stored);
        bool ok = w.format.bytes == 1 || w.format.bytes == 2;
        ScaleValues &s = w.scale;
        ok = ok && get_attribute(group, "YMULT", H5T_NATIVE_FLOAT, &s.ymult) &&
             get_attribute(group, "YOFF", H5T_NATIVE_FLOAT, &s.yoff) &&
             get_attribute(group, "YZERO", H5T_NATIVE_FLOAT, &s.yzero) &&
             get_attribute(group, "XINCR", H5T_NATIVE_FLOAT, &s.xincr) &&
             get_attribute(group, "XZERO", H5T_NATIVE_FLOAT, &s.xzero) &&
             get_attribute(group, "PT_OFF", H5T_NATIVE_INT32, &s.pt_off);
        // Codes as a binary file gives them: the sample's bits, unsigned
        // (the library converts values, so signed ones are read as such).
        if (ok && w.format.is_signed) {
            std::vector<int16_t> samples;
            ok = get_dataset(group, "samples", H5T_NATIVE_INT16, samples);
            const unsigned mask = w.format.bytes == 1 ? 0xff : 0xffff;
            w.codes.resize(samples.size());
            for (std::size_t i = 0; i < samples.size(); ++i)
                w.codes[i] = uint16_t(unsigned(samples[i]) & mask);
        } else if (ok) {
            ok = get_dataset(group, "samples", H5T_NATIVE_UINT16, w.codes);
        }
        if (!ok) {
            error = where + ": samples without their scale values";
            return false;
        }
        set_grid_digits(preamble, w);
        return true;
    }
    if (!get_dataset(group, "volts", H5T_NATIVE_DOUBLE, w.y) ||
        !get_dataset(group, "time", H5T_NATIVE_DOUBLE, w.x) || w.x.size() != w.y.size()) {
        error = where + ": neither samples nor time and volts";
        return false;
    }
    w.x_digits = w.y_digits = 6;
    return true;
}

std::vector<std::string> member_names(hid_t group)
{
    std::vector<std::string> names;
    H5G_info_t info;
    if (H5Gget_info(group, &info) < 0)
        return names;
    for (hsize_t i = 0; i < info.nlinks; ++i) {
        char name[256];
        ssize_t n =
            H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, i, name, sizeof name, H5P_DEFAULT);
        if (n > 0 && std::size_t(n) < sizeof name)
            names.emplace_back(name, std::size_t(n));
    }
    return names;
}

bool is_group(hid_t parent, const std::string &name)
{
    H5O_info_t info;
    return H5Oget_info_by_name(parent, name.c_str(), &info, H5P_DEFAULT) >= 0 && info.type == H5O_TYPE_GROUP;
}

} // namespace

bool write_hdf5(const std::vector<Waveform> &waves, const std::string &name, const Inputs &inputs,
                std::string &error)
{
    quiet();
    Output out;
    if (!reserve_output(name, inputs, out, error))
        return false;
    errno = 0;
    hid_t file = H5Fcreate(out.temp.empty() ? name.c_str() : out.temp.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT,
                           H5P_DEFAULT);
    bool ok = file >= 0;
    std::map<std::string, int> used; // group paths taken, for a second curve of a channel
    for (const Waveform &w : waves) {
        if (!ok)
            break;
        const int a = acquisition_of(w);
        hid_t parent = a ? open_or_make_group(file, "acquisition_" + std::to_string(a)) : file;
        std::string curve = source_of(w);
        if (curve.empty())
            curve = base_name(w.path);
        const std::string key = std::to_string(a) + "/" + curve;
        if (int n = ++used[key]; n > 1)
            curve += "_" + std::to_string(n);
        hid_t group =
            parent >= 0 ? H5Gcreate2(parent, curve.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT) : -1;
        ok = group >= 0 && write_curve(group, w);
        if (group >= 0)
            ok = H5Gclose(group) >= 0 && ok;
        if (a && parent >= 0)
            H5Gclose(parent);
    }
    if (file >= 0)
        ok = put_text(file, "creator", "zrvview") && ok;
    if (file >= 0)
        ok = H5Fclose(file) >= 0 && ok;
    int write_errno = errno ? errno : EIO;
    if (!ok && errno == 0) {
        discard_output(out);
        error = "cannot write: the HDF5 library failed";
        return false;
    }
    return finish_output(out, !ok, write_errno, error);
}

bool read_hdf5(const std::string &path, std::vector<Waveform> &waves, std::string &error)
{
    quiet();
    hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0) {
        error = "cannot read: not an HDF5 file the library can open";
        return false;
    }
    struct Found {
        int acquisition, channel;
        std::string name;
        Waveform wave;
    };
    std::vector<Found> found;
    bool ok = true;
    auto read_group = [&](hid_t parent, const std::string &name, int acquisition) {
        hid_t g = H5Gopen2(parent, name.c_str(), H5P_DEFAULT);
        Found f { acquisition, number_after(name, "CH"), name, {} };
        ok = g >= 0 && read_curve(g, path, name, acquisition, f.wave, error) && ok;
        if (g >= 0)
            H5Gclose(g);
        found.push_back(std::move(f));
    };
    for (const std::string &name : member_names(file)) {
        if (!ok || !is_group(file, name))
            continue;
        if (int a = number_after(name, "acquisition_")) {
            hid_t g = H5Gopen2(file, name.c_str(), H5P_DEFAULT);
            for (const std::string &curve : member_names(g))
                if (ok && is_group(g, curve))
                    read_group(g, curve, a);
            H5Gclose(g);
        } else {
            read_group(file, name, 0);
        }
    }
    H5Fclose(file);
    if (!ok)
        return false;
    if (found.empty()) {
        error = "holds no curve";
        return false;
    }
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return std::tie(a.acquisition, a.channel) < std::tie(b.acquisition, b.channel);
    });
    for (Found &f : found)
        waves.push_back(std::move(f.wave));
    return true;
}

} // namespace view
