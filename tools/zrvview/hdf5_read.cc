#include "hdf5_file.h"
#include "hdf5_parts.h"
#include "waveform_parts.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace view
{
namespace
{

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
