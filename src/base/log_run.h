// The run state: everything one run of zrvlog holds, passed by reference to
// every phase. Text fields are fixed-size, NUL-terminated buffers.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int FAMILY_GENERIC = 0;
constexpr int FAMILY_2 = 2;
constexpr int FAMILY_3 = 3;

constexpr int MAX_CURVES = 100; // curves per run
// A stream (--stream) takes up to this many acquisitions, or goes on until
// it is stopped; only a few curves are held at a time.
constexpr int32_t MAX_STREAM_ACQUISITIONS = 1000000;
// The most characters of --prefix, and the room of a file name with it
// ("<prefix>hlv1000000-4-.isf").
constexpr int PREFIX_MOST = 64;
// The curves a stream's writers may be behind the bus before the loop waits
// for them.
constexpr int STREAM_BEHIND_CURVES = 32;
constexpr int FILE_NAME_BYTES = 96;
// An acquisition's start as ISO 8601 local time with milliseconds and zone:
// "2026-12-31T21:30:00.123+01:00".
constexpr int START_TEXT_BYTES = 32;
constexpr int MAX_CHANNELS = 4; // curves per acquisition
constexpr int SOURCE_ENTRIES = 8;
// The most bytes of one preamble or scale reply: far more than any
// instrument sends; a reply that goes on past it is refused, never cut.
constexpr int REPLY_MOST_BYTES = 65536;
constexpr int PREAMBLE_BYTES = REPLY_MOST_BYTES;

// The source table the operator chooses from, entries 1 to 8.
extern const char *const SOURCE_NAMES[SOURCE_ENTRIES];

// Answers given on the command line ahead of the dialog. Each one given takes
// the place of its question: the prompt is not printed and nothing is read
// for it. Zero, the start value of every field, is "not given: ask".
struct GivenAnswers {
    int32_t source_number; // 1 to 8
    int32_t width;         // 1 or 2
    bool acquisitions_given;
    int32_t acquisitions; // 0 to MAX_CURVES (with stream 1 to MAX_STREAM_ACQUISITIONS), checked once the
                          // channels are known
    char save;            // 'n' no files, 'b' binary, 'a' ASCII
    char header;          // 'y' or 'n', for every ASCII file
    bool no_wait;         // neither the Enter after the banner nor the Enter to start is waited for
    bool stream;          // --stream: each acquisition's files written while the next runs
    bool forever;         // --count forever (with stream): until stopped
    int64_t every_ms;     // --every: acquisition k starts at the start + k times this; 0: at once
    char prefix[PREFIX_MOST + 1]; // --prefix: before every file name
};

struct Bus;

struct LogRun {
    char sources[SOURCE_ENTRIES][17];
    char encoding[10];
    char source[20];
    char record_length_text[10];
    // One preamble per channel position: the whole reply, cut before its
    // first line feed. The extra byte keeps the longest reply terminated; the
    // length is kept too, so a reply holding a NUL byte is still written as
    // received.
    char preambles[MAX_CHANNELS][PREAMBLE_BYTES + 1];
    int32_t preamble_length[MAX_CHANNELS];
    char command[80];
    char id_text[80];
    char binary_file_name[FILE_NAME_BYTES];
    char ascii_file_name[FILE_NAME_BYTES];
    char time_text[9];
    char date_text[9];
    Bus *bus; // the door to the instrument, opened first
    int32_t family;
    int32_t record_bytes;
    int32_t width;
    int32_t start;
    int32_t stop;
    int32_t curve_count;
    int32_t source_number;
    int32_t channels;
    int32_t pt_off[MAX_CHANNELS];
    float yoff[MAX_CHANNELS];
    float ymult[MAX_CHANNELS];
    float yzero[MAX_CHANNELS];
    float xincr[MAX_CHANNELS];
    float xzero[MAX_CHANNELS];
    int64_t start_ms;
    int64_t end_ms;
    int32_t block_digits;
    FILE *log_file;
    // The name log_file is written under until it is whole and renamed.
    char log_file_temporary[48];
    unsigned char *curves[MAX_CURVES];
    GivenAnswers given;
    // What the save wrote: files closed complete, and their bytes.
    int32_t files_saved;
    int64_t bytes_saved;
    // The acquisition that failed, from 1, in a run that saves the ones
    // before it first (--save); 0: none. A failed exchange takes the
    // instrument offline at the run's end; a time-out or another device's
    // request leaves it online, as when the run ends at once.
    int32_t failed_acquisition;
    bool offline_at_end;
    // The acquisitions the loop was to make, for the messages once
    // curve_count holds only the curves read.
    int32_t acquisitions_asked;
    // With --every or --stream: when each acquisition started, for the
    // index file; acquisition k's at (k - 1) % MAX_CURVES (a stream holds
    // fewer acquisitions than that unwritten at a time).
    char started_at[MAX_CURVES][START_TEXT_BYTES];
    // The index file (--every, --stream) while it is written: each
    // acquisition's line goes out once its last file is saved; the file is
    // made with the first line (index_wanted until the save ends).
    bool index_wanted;
    FILE *index_file;
    long index_length; // its bytes up to the last whole line
    // Acquisitions that started after their time (--every).
    int64_t late_starts;
};

// Sets the start values of a run (and clears everything else, so a run
// started in-process twice begins from the same state).
void init_log_run(LogRun &run);

// The acquisitions whose curves a stream holds at once: the one being read
// and those its writers may be behind (acquisition k's curves are in
// run.curves from ((k - 1) % this) * channels). Only with given.stream.
int32_t stream_ring_acquisitions(const LogRun &run);

// The curve buffers the run holds: one a curve, or a stream's ring.
int32_t curve_buffer_count(const LogRun &run);
