// The pilot file image: the first PILOT_FILE_SIZE bytes, held from load to exit.
// Every layout offset is named here; a save writes the whole image back in place.
// Nothing in this module draws, so it can be tested byte by byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pilotfile/pilot_os.h"

constexpr int PILOT_FILE_SIZE = 1450;
constexpr int PILOT_COUNT = 8;
constexpr int CAMPAIGN_COUNT = 10;
constexpr int MISSIONS_PER_CAMPAIGN = 10;

// ---- layout of the file ----
constexpr int SLOT_OFFSET = 0;               // 8 slots of SLOT_SIZE bytes, pilot p at 43 * p
constexpr int SLOT_SIZE = 43;
constexpr int DEFAULT_CAMPAIGN_OFFSET = 384;  // 1 byte per pilot: campaign index 0..9
constexpr int DEFAULT_MISSION_OFFSET = 392;   // 1 byte per pilot and campaign: mission 0..9
constexpr int MISSIONS_WON_OFFSET = 474;      // unsigned 32-bit little-endian per pilot
constexpr int SCORE_OFFSET = 506;             // unsigned 32-bit little-endian per pilot
constexpr int KILLS_OFFSET = 538;             // unsigned 32-bit little-endian per pilot
constexpr int MISSION_DONE_OFFSET = 570;      // 1 byte per pilot, campaign, mission: 0 or 1

// ---- layout of one slot ----
constexpr int SLOT_MISSIONS_TEXT = 3;  // 3 bytes: victorious missions as right-aligned digits
constexpr int MISSIONS_TEXT_LEN = 3;
constexpr int SLOT_NAME = 9;           // 22 bytes, ending at the first NAME_END
constexpr int NAME_LEN = 22;
constexpr int SLOT_MEDAL = 32;         // 10 bytes, one per campaign: 1..10 or NO_MEDAL

constexpr std::uint8_t NAME_END = 0xFC;
constexpr std::uint8_t EMPTY_SLOT_MARK = ' ';  // in the first name byte
constexpr std::uint8_t NO_MEDAL = 0xFC;
constexpr std::uint8_t MISSIONS_TEXT_PAD = 0xFD;

using pilot_image = std::array<std::uint8_t, PILOT_FILE_SIZE>;

// The one image of the run, zero until the load.
pilot_image& pilot_file();

// ---- field offsets, from the layout ----
constexpr int slot_offset(int p) { return SLOT_OFFSET + SLOT_SIZE * p; }
constexpr int name_offset(int p) { return slot_offset(p) + SLOT_NAME; }
constexpr int missions_text_offset(int p) { return slot_offset(p) + SLOT_MISSIONS_TEXT; }
constexpr int medal_offset(int p, int c) { return slot_offset(p) + SLOT_MEDAL + c; }
constexpr int default_campaign_offset(int p) { return DEFAULT_CAMPAIGN_OFFSET + p; }
constexpr int default_mission_offset(int p, int c) {
  return DEFAULT_MISSION_OFFSET + CAMPAIGN_COUNT * p + c;
}
constexpr int missions_won_offset(int p) { return MISSIONS_WON_OFFSET + 4 * p; }
constexpr int score_offset(int p) { return SCORE_OFFSET + 4 * p; }
constexpr int kills_offset(int p) { return KILLS_OFFSET + 4 * p; }
constexpr int mission_done_offset(int p, int c, int m) {
  return MISSION_DONE_OFFSET + 100 * p + MISSIONS_PER_CAMPAIGN * c + m;
}

// ---- field access on an image ----
std::uint32_t get_u32(const pilot_image& img, int offset);
void put_u32(pilot_image& img, int offset, std::uint32_t v);

// The bytes of a pilot's name: up to the first NAME_END, at most NAME_LEN.
std::string pilot_name(const pilot_image& img, int p);
bool slot_is_empty(const pilot_image& img, int p);

// Writes the count (0..999) as right-aligned digits, leading bytes MISSIONS_TEXT_PAD.
// A larger count, which the editors never store, keeps only its last three digits.
void write_missions_text(pilot_image& img, int p, std::uint32_t count);

// ---- the file on disk ----

// The three file messages: the load's two end the run; the write's stands in the
// save window, with the reason, and the run goes on.
inline constexpr char MSG_OPEN_FAILED[] = "ERR -- Your File Could Not Be Found/Opened!";
inline constexpr char MSG_READ_FAILED[] = "ERR -- Unable To Read Your Data File!";
inline constexpr char MSG_WRITE_FAILED[] = "ERR -- Unable To Write Your Data File!";

// Replaces the file calls until the next set_pilot_io; system_pilot_io() puts
// them back. A test uses it to make a call fail or answer as another file would.
void set_pilot_io(const pilot_io& io);

// Opens path for reading and writing, never creating or truncating it, and reads
// its first PILOT_FILE_SIZE bytes into the image. A FIFO, a socket or a terminal
// is refused as a file that cannot be opened: a read there may wait for ever.
// Answers MSG_OPEN_FAILED (no file is left open) or MSG_READ_FAILED (the file
// stays open), or an empty text.
std::string load_pilot_file(const std::string& path);

// How the file by the loaded name differs from what the last load or save left
// there. Only a regular file is looked at; for a device the answer is none.
enum class file_change : std::uint8_t {
  none,
  changed_in_place,     // the same file, but its first bytes differ, or it is shorter
  replaced_or_deleted,  // the name now stands for another file, or for none; or the
                        // path leads to another folder than the one held
  length_changed,       // the same file and first bytes, but longer or shorter
};

// What a save would write over, as the save question shows it: which file the
// loaded name stands for in the directory it was found in, and what it holds.
struct file_look {
  file_change change = file_change::none;

  enum class found : std::uint8_t {
    file,     // a file that a save may write
    none,     // the name stands for no file
    refused,  // a link that was not there at the load, or a file not to be written
  };
  found what = found::none;
  file_status status;  // of what the name stands for, unless none
  pilot_image first{};  // its first bytes, read_count of them
  std::size_t read_count = 0;
  bool operator==(const file_look&) const = default;
};
file_look look_at_file();
file_change look_for_file_change();  // the change of look_at_file()

enum class save_outcome : std::uint8_t {
  saved,
  failed,   // nothing, or the old bytes, on the disk: MSG_WRITE_FAILED, and save_failure says why
  changed,  // the file is not as shown: nothing was written, the question comes again
  busy,     // another program held the lock for the whole wait: nothing was written
};

// Writes the whole image over the start of the file that the loaded name stands
// for now, in one write, and makes sure it reached the disk; but only while it is
// what shown says it was, checked under a lock that other KESTRELs take too. That
// is the open file while it keeps the name and the path leads to the folder held
// since the load; a regular file that took the name (or sits in a folder that took
// the path's place), of the same owner and not through a link that was not there
// at the load, is opened as at load and stays open for later saves. A write that
// fails part-way puts the old bytes back. Before it writes over bytes that this run
// did not write, the file's whole content is kept in NAME.bak beside it; then the
// file is looked at once more, its whole content with it, and written at once.
save_outcome save_over(const file_look& shown);

// Why the last save_over failed, as the player reads it: the system's words ("No
// space left on device") or the name's ("The name now leads to another owner's
// file."); empty after a save that did not fail.
std::string save_failure();

// save_over what the file holds now: MSG_WRITE_FAILED, or an empty text.
std::string write_pilot_file();

// True when the image differs from the first bytes as this run last read or wrote them.
bool edits_unsaved();
// The first bytes as this run last read or wrote them.
const pilot_image& pilot_file_as_saved();

// Why a backup could not be kept at some save of this run (the system's words), or
// an empty text.
std::string backup_failure();

// The name a backup of the file takes beside it.
inline constexpr char BACKUP_SUFFIX[] = ".bak";

// True while the file opened by load_pilot_file is open.
bool pilot_stream_is_open();

// Closes the file at the very end: 0, or 255 when it was never opened or the close
// failed. The file is no longer open afterwards either way.
int close_pilot_stream();
