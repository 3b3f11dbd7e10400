// `zrvview --csv --merge`: a table per acquisition, a column per curve. The
// files are read twice, one at a time: first to learn which table each
// curve joins (in the order of the curves, as before), then table by
// table to write them, so that only one table's files are in memory
// whatever their number. The curves of files holding several (zrvview's
// own CSV and HDF5 files) are kept from the first reading instead.
#include "convert.h"
#include "convert_parts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>

#include "logger_name.h"

namespace view
{
namespace
{

constexpr uint32_t READ_AGAIN = UINT32_MAX;

// One curve of a table: the file it is read from again, or the curve kept.
struct Column {
    uint32_t table;
    uint32_t file;
    uint32_t kept; // READ_AGAIN: the file's one curve
};

struct Table {
    uint32_t run; // in the runs met
    int acquisition;
};

struct Plan {
    std::vector<std::string> runs;
    std::vector<Table> tables;
    std::vector<Column> columns; // in table order once planned
    std::vector<Waveform> kept;
};

// Which table each curve of the files joins: the curves of one run and
// acquisition, in order; a curve of no acquisition a table of its own.
void plan_tables(const std::vector<std::string> &files, const FirstChannels &channels, Plan &plan,
                 int &status)
{
    std::map<std::string, uint32_t> run_ids;
    std::map<std::pair<uint32_t, int>, uint32_t> table_ids;
    std::vector<Waveform> waves;
    std::string error;
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (!load_waveforms(files[f], waves, error, &channels)) {
            complain(files[f], error);
            status = 1;
            continue;
        }
        for (Waveform &w : waves) {
            const int a = acquisition_of(w);
            const auto [run, fresh] = run_ids.emplace(run_of(w.path), uint32_t(plan.runs.size()));
            if (fresh)
                plan.runs.push_back(run->first);
            uint32_t table = uint32_t(plan.tables.size());
            if (a) {
                const auto [found, added] = table_ids.emplace(std::make_pair(run->second, a), table);
                table = found->second;
                if (added)
                    plan.tables.push_back({ run->second, a });
            } else {
                plan.tables.push_back({ run->second, 0 });
            }
            uint32_t kept = READ_AGAIN;
            if (waves.size() > 1) {
                kept = uint32_t(plan.kept.size());
                plan.kept.push_back(std::move(w));
            }
            plan.columns.push_back({ table, uint32_t(f), kept });
        }
    }
    std::stable_sort(plan.columns.begin(), plan.columns.end(),
                     [](const Column &a, const Column &b) { return a.table < b.table; });
}

// The curves of one table in memory: those kept, and the others read
// again into slots (their memory reused from table to table). False (said,
// status set) when a file no longer reads as one curve.
bool gather(const Plan &plan, std::size_t begin, std::size_t end, const std::vector<std::string> &files,
            const FirstChannels &channels, std::vector<std::vector<Waveform>> &slots,
            std::vector<const Waveform *> &columns, int &status)
{
    columns.clear();
    if (slots.size() < end - begin)
        slots.resize(end - begin);
    std::string error;
    for (std::size_t c = begin; c < end; ++c) {
        const Column &column = plan.columns[c];
        if (column.kept != READ_AGAIN) {
            columns.push_back(&plan.kept[column.kept]);
            continue;
        }
        std::vector<Waveform> &slot = slots[c - begin];
        const std::string &file = files[column.file];
        if (!load_waveforms(file, slot, error, &channels) || slot.size() != 1) {
            complain(file, error.empty() ? "changed while it was converted" : error);
            status = 1;
            return false;
        }
        columns.push_back(&slot[0]);
    }
    return true;
}

} // namespace

std::string merged_name_for(const std::string &folder, int acquisition)
{
    return folder + "hlv" + std::to_string(acquisition) + ".csv";
}

int convert_merged(const std::vector<std::string> &files, const std::string &output, bool force)
{
    int status = 0;
    const Inputs inputs = identify_inputs(files, force);
    const FirstChannels channels = first_channels(files);
    Plan plan;
    plan_tables(files, channels, plan, status);
    if (!output.empty() && output != "-" && plan.tables.size() > 1) {
        complain(output, "not written: the files make " + std::to_string(plan.tables.size()) +
                             " tables (acquisitions); leave -o out (each gets hlv<a>.csv) or give -o -");
        return 1;
    }
    CsvTexts texts;
    Writer writer;
    bool first = true;
    std::vector<std::vector<Waveform>> slots;
    std::vector<const Waveform *> columns;
    for (std::size_t begin = 0, end; begin < plan.columns.size(); begin = end) {
        const Table &t = plan.tables[plan.columns[begin].table];
        for (end = begin + 1;
             end < plan.columns.size() && plan.columns[end].table == plan.columns[begin].table;)
            ++end;
        if (!gather(plan, begin, end, files, channels, slots, columns, status))
            continue;
        const std::string name = !output.empty()      ? output
                                 : t.acquisition == 0 ? csv_name_for(columns[0]->path)
                                                      : merged_name_for(plan.runs[t.run], t.acquisition);
        const Waveform *odd = nullptr;
        for (const Waveform *w : columns)
            if (!odd && !same_time_axis(*columns[0], *w))
                odd = w;
        if (odd) {
            complain(name == "-" ? "standard output" : name,
                     "not written: " + odd->path + " (" + time_axis_text(*odd) +
                         ") does not share the time axis of " + columns[0]->path + " (" +
                         time_axis_text(*columns[0]) + ")");
            status = 1;
            continue;
        }
        if (!write_table(columns, name, inputs, texts, writer, first))
            status = 1;
        if (name == "-" && status && std::ferror(stdout))
            return 1;
    }
    if (output == "-" && !flush_stdout())
        return 1;
    return status;
}

} // namespace view
