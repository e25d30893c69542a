// The error screens' tables: function names, loci, classes, recommended
// actions and the 256 error messages.
#include "dosio/ErrorTables.h"

#include <array>

namespace dosio {

namespace {

// Turns DOS function numbers and error codes into fixed English texts. Function names are found by
// searching a list of number and name pairs, while loci, classes, actions and messages are arrays
// indexed directly by the code, so the position of an entry is its meaning. The arrays are
// compile-time constants and the lookups keep no state, so they can be called in any order. Each
// lookup returns a pointer to a string literal, never null, which the caller must not free.
constexpr const char* kReserved = "Reserved";

struct FunctionEntry {
    uint8_t number;
    const char* name;
};
// Searched by number, so the order of entries is free, but the array size must grow with a new
// entry. 0x57 is absent because its name depends on the subfunction; FileDateTimeName supplies it.
constexpr std::array<FunctionEntry, 16> kFunctionNames{{
    {0x16, "Keyboard Input"},
    {0x32, "Get Drive Parameter Block"},
    {0x36, "Get Free Disk Space"},
    {0x39, "Create Subdirectory"},
    {0x3B, "Set Directory"},
    {0x3D, "Open File"},
    {0x3E, "Close File"},
    {0x3F, "Read File"},
    {0x40, "Write File"},
    {0x41, "Delete File"},
    {0x42, "Move File Pointer"},
    {0x47, "Get Current Directory"},
    {0x4E, "Search for First Match"},
    {0x4F, "Search for Next Match"},
    {0x5B, "Create New File"},
    {0x68, "Commit File"},
}};
constexpr const char* kNotApplicable = "Not Applicable";

// Entry 0 is the fallback text, so real loci start at 1: locus 2 gives "Block Device". Inserting
// an entry in the middle would shift the meaning of each later code.
constexpr std::array<const char*, 6> kLoci{
    "Unknown Locus Code", "Unknown", "Block Device", "Network", "Serial Device", "Memory Related",
};

// Class 21 belongs to the executable self-check.
constexpr std::array<const char*, 26> kClasses{
    "Unknown Class Code",
    "Out of Resource",
    "Temporary Situation",
    "Authorization",
    "Internal",
    "Hardware Failure",
    "System Failure",
    "Application Program Error",
    "Not Found",
    "Bad Format",
    "Locked",
    "Media",
    "Already Exists",
    "Unknown",
    kReserved,  // 14
    kReserved,
    kReserved,
    kReserved,
    kReserved,
    kReserved,
    kReserved,  // 20
    "Program Integrity",
    "Out of Range/Invalid Entry",
    "Incomplete",
    "Corrupted",
    "Complete",
};

// Indexed by the low 4 bits of the action code, with entry 0 as the fallback.
constexpr std::array<const char*, 10> kActions{
    "Unknown Action Code",
    "Retry",
    "Delay Then Retry",
    "Enter Correct Data",
    "Abort Application With Cleanup",
    "Abort Application Without Cleanup",
    "Ignore Error",
    "Correct Error, Then Retry",
    "Use Unsubstituted Drive",
    "Automatic Application Abort!",
};

// Codes 1..90 in DOS's extended error numbering; 101 and 249..254 are the
// program's own. Every code without a text is "Reserved".
constexpr std::array<const char*, 256> BuildMessages() {
    std::array<const char*, 256> m{};
    // The array starts as null pointers, so this fill must come before the assignments below; a
    // code they skip, such as 40 or 250, would otherwise yield null.
    for (auto& entry : m) entry = kReserved;
    m[0] = "Unknown Error Code";
    m[1] = "Invalid Function Number";
    m[2] = "File Not Found";
    m[3] = "Path Not found";
    m[4] = "No Handles Available";
    m[5] = "Access Denied";
    m[6] = "Invalid Handle";
    m[7] = "Memory Control Blocks Destroyed";
    m[8] = "Insufficient Memory";
    m[9] = "Invalid Memory Block Address";
    m[10] = "Invalid Environment";
    m[11] = "Invalid Format";
    m[12] = "Invalid Access Code";
    m[13] = "Invalid Data";
    m[14] = "Unknown Unit";
    m[15] = "Invalid Drive";
    m[16] = "Attempt to Remove Current Directory";
    m[17] = "Not the Same Device";
    m[18] = "No More Files";
    // Entries 19 to 31 also serve critical-error codes 0 to 12 through CriticalErrorMessage, so
    // rewording one changes both uses.
    m[19] = "Disk Write Protected";
    m[20] = "Unknown Unit";
    m[21] = "Drive Not Ready";
    m[22] = "Unknown Command";
    m[23] = "Data Error (Bad CRC)";
    m[24] = "Bad Request Structure Length";
    m[25] = "Seek Error";
    m[26] = "Unknown Media Type";
    m[27] = "Sector Not Found";
    m[28] = "Out of Paper";
    m[29] = "Write Fault";
    m[30] = "Read Fault";
    m[31] = "General Failure";
    m[32] = "Sharing Violation";
    m[33] = "Lock Violation";
    m[34] = "Invalid Disk Change";
    m[35] = "FCB Unavailable";
    m[36] = "Sharing Buffer Overflow";
    m[37] = "Code Page Mismatched";
    m[38] = "Unable to Complete File Operation";
    m[39] = "Disk Full";
    m[50] = "Network Request Not Supported";
    m[51] = "Remote Computer Not Listening";
    m[52] = "Duplicate Name on Network";
    m[53] = "Network Name Not Found";
    m[54] = "Network Busy";
    m[55] = "Network Device No Longer Exists";
    m[56] = "NetBIOS Command Limit Exceeded";
    m[57] = "Network Adapter Error";
    m[58] = "Incorrect Network Response";
    m[59] = "Unexpected Network Error";
    m[60] = "Incompatible Remote Adapter";
    m[61] = "Print Queue Full";
    m[62] = "Not Enough Space for Print File";
    m[63] = "Print File Deleted";
    m[64] = "Network Name Deleted";
    m[65] = "Access Denied";
    m[66] = "Network Device Type Incorrect";
    m[67] = "Network Name Not Found";
    m[68] = "Network Name Limit Exceeded";
    m[69] = "NetBIOS Session Limit Exceeded";
    m[70] = "Sharing Temporarily Paused";
    m[71] = "Network Request Not Accepted";
    m[72] = "Print or Disk Redirection is Paused";
    m[80] = "File Already Exists";
    m[81] = "Duplicate FCB";
    m[82] = "Cannot Make Directory Entry";
    m[83] = "Fail in Interrupt 24h";
    m[84] = "Too Many Redirections";
    m[85] = "Duplicate Redirection";
    m[86] = "Invalid Password";
    m[87] = "Invalid Parameter";
    m[88] = "Network Data Fault";
    m[89] = "Function Not Supported by Newtork";
    m[90] = "Required System Component Not Installed";
    m[101] = "Device Not Selected";
    m[249] = "Insufficient Space on Disk for Procedure";
    m[251] = "No Calibration Data for Low Precision Timer";
    m[252] = "No Calibration Data for Medium Precision Timer";
    m[253] = "No Calibration Data for High Precision Timer";
    m[254] = "Program File Has Been Altered";
    return m;
}
// One entry for each uint8_t value, which is why ErrorMessage can index it without a range check.
constexpr std::array<const char*, 256> kMessages = BuildMessages();

}  // namespace

// Expects the bare function number, not the whole function word: for word 0x3D00 pass 0x3D, which
// gives "Open File". A number not in the list gives "Not Applicable".
const char* FunctionName(uint8_t function) {
    for (const FunctionEntry& entry : kFunctionNames) {
        if (entry.number == function) return entry.name;
    }
    return kNotApplicable;
}

// Any nonzero subfunction reads as "Set", not just 1.
const char* FileDateTimeName(uint8_t subfunction) {
    return subfunction == 0 ? "Get File Date and Time" : "Set File Date and Time";
}

const char* LocusText(uint8_t locus) { return locus < kLoci.size() ? kLoci[locus] : kLoci[0]; }

const char* ClassText(uint8_t errorClass) { return errorClass < kClasses.size() ? kClasses[errorClass] : kClasses[0]; }

// The high 4 bits are dropped before the lookup, so 0x14 reads as 4, "Abort Application With
// Cleanup". Masked values 10 to 15 lie past the table and give entry 0.
const char* ActionText(uint8_t action) {
    const uint8_t low = action & 0x0F;
    return low < kActions.size() ? kActions[low] : kActions[0];
}

const char* ErrorMessage(uint8_t code) { return kMessages[code]; }

// Code 2 becomes 21, "Drive Not Ready". The sum is computed as int, and the cast wraps it back to
// 0..255 so the index stays inside the table: 255 + 19 = 274 becomes 18. Codes above 12 therefore
// return some unrelated or reserved text rather than a fallback.
const char* CriticalErrorMessage(uint8_t criticalCode) {
    return kMessages[static_cast<uint8_t>(criticalCode + kCriticalMessageBase)];
}

}  // namespace dosio
