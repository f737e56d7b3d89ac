#include "reader/TrackLanguage.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

struct Row {
    const char* iso639T;
    const char* iso639B;  // null when the same
    const char* iso639_1;
    int nMacCode;         // QuickTime's Macintosh language code; -1 for none
    LCID lcid;
    const char* english;
};

constexpr Row kLanguages[] = {
    {"eng", nullptr, "en", 0, 0x0409, "English"},
    {"fra", "fre", "fr", 1, 0x040C, "French"},
    {"deu", "ger", "de", 2, 0x0407, "German"},
    {"ita", nullptr, "it", 3, 0x0410, "Italian"},
    {"nld", "dut", "nl", 4, 0x0413, "Dutch"},
    {"swe", nullptr, "sv", 5, 0x041D, "Swedish"},
    {"spa", nullptr, "es", 6, 0x0C0A, "Spanish"},
    {"dan", nullptr, "da", 7, 0x0406, "Danish"},
    {"por", nullptr, "pt", 8, 0x0816, "Portuguese"},
    {"nor", nullptr, "no", 9, 0x0414, "Norwegian"},
    {"heb", nullptr, "he", 10, 0x040D, "Hebrew"},
    {"jpn", nullptr, "ja", 11, 0x0411, "Japanese"},
    {"ara", nullptr, "ar", 12, 0x0401, "Arabic"},
    {"fin", nullptr, "fi", 13, 0x040B, "Finnish"},
    {"ell", "gre", "el", 14, 0x0408, "Greek"},
    {"isl", "ice", "is", 15, 0x040F, "Icelandic"},
    {"mlt", nullptr, "mt", 16, 0x043A, "Maltese"},
    {"tur", nullptr, "tr", 17, 0x041F, "Turkish"},
    {"hrv", nullptr, "hr", 18, 0x041A, "Croatian"},
    {"urd", nullptr, "ur", 20, 0x0420, "Urdu"},
    {"hin", nullptr, "hi", 21, 0x0439, "Hindi"},
    {"tha", nullptr, "th", 22, 0x041E, "Thai"},
    {"kor", nullptr, "ko", 23, 0x0412, "Korean"},
    {"lit", nullptr, "lt", 24, 0x0427, "Lithuanian"},
    {"pol", nullptr, "pl", 25, 0x0415, "Polish"},
    {"hun", nullptr, "hu", 26, 0x040E, "Hungarian"},
    {"est", nullptr, "et", 27, 0x0425, "Estonian"},
    {"lav", nullptr, "lv", 28, 0x0426, "Latvian"},
    {"rus", nullptr, "ru", 32, 0x0419, "Russian"},
    {"zho", "chi", "zh", 33, 0x0804, "Chinese"},
    {"ces", "cze", "cs", 38, 0x0405, "Czech"},
    {"slk", "slo", "sk", 39, 0x041B, "Slovak"},
    {"slv", nullptr, "sl", 40, 0x0424, "Slovenian"},
    {"srp", nullptr, "sr", 42, 0x0C1A, "Serbian"},
    {"bul", nullptr, "bg", 44, 0x0402, "Bulgarian"},
    {"ukr", nullptr, "uk", 45, 0x0422, "Ukrainian"},
    {"ron", "rum", "ro", 37, 0x0418, "Romanian"},
    {"fas", "per", "fa", 31, 0x0429, "Persian"},
    {"vie", nullptr, "vi", 80, 0x042A, "Vietnamese"},
    {"ind", nullptr, "id", 81, 0x0421, "Indonesian"},
    {"msa", "may", "ms", 83, 0x043E, "Malay"},
    {"cat", nullptr, "ca", 130, 0x0403, "Catalan"},
    {"eus", "baq", "eu", 129, 0x042D, "Basque"},
    {"glg", nullptr, "gl", 140, 0x0456, "Galician"},
};

constexpr size_t kLanguageCount = sizeof kLanguages / sizeof kLanguages[0];

const Row* FindByLetters(const std::string& letters)
{
    for (const Row& row : kLanguages) {
        if (letters == row.iso639T || (row.iso639B && letters == row.iso639B) || letters == row.iso639_1)
            return &row;
    }
    return nullptr;
}

TrackLanguage FromRow(const Row& row)
{
    return TrackLanguage{row.iso639T, row.lcid, row.english};
}

std::string Lower(const char* psz, size_t cch)
{
    std::string s;
    for (size_t i = 0; i < cch && psz[i]; ++i)
        s.push_back(char(std::tolower(static_cast<unsigned char>(psz[i]))));
    return s;
}

}  // namespace

TrackLanguage LanguageOfMedia(short sPackedCode, const char* pszExtendedTag)
{
    // The extended tag's primary subtag ("pt" of "pt-BR") when the table knows it.
    if (pszExtendedTag != nullptr && pszExtendedTag[0] != 0) {
        const size_t cchPrimary = std::strcspn(pszExtendedTag, "-_");
        if (const Row* row = FindByLetters(Lower(pszExtendedTag, cchPrimary)))
            return FromRow(*row);
    }
    const unsigned short code = static_cast<unsigned short>(sPackedCode);
    if (code < 0x400) {
        for (const Row& row : kLanguages) {
            if (row.nMacCode == int(code))
                return FromRow(row);
        }
        return TrackLanguage{"und", 0, ""};
    }
    std::string letters;
    for (int shift = 10; shift >= 0; shift -= 5)
        letters.push_back(char(((code >> shift) & 0x1F) + 0x60));
    if (letters == "und" || letters.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
        return TrackLanguage{"und", 0, ""};
    if (const Row* row = FindByLetters(letters))
        return FromRow(*row);
    return TrackLanguage{letters, 0, letters};
}

std::string LanguageOfLcid(LCID lcid)
{
    for (const Row& row : kLanguages) {
        if (row.lcid == lcid)
            return row.iso639T;
    }
    for (const Row& row : kLanguages) {
        if ((row.lcid & 0x3FF) == (lcid & 0x3FF))
            return row.iso639T;
    }
    return std::string();
}

std::string LanguageOfSetting(const char* pszSetting)
{
    if (pszSetting == nullptr || pszSetting[0] == 0)
        return std::string();
    if (std::isdigit(static_cast<unsigned char>(pszSetting[0]))) {
        char* pszEnd = nullptr;
        const unsigned long ulValue = std::strtoul(pszSetting, &pszEnd, 0);
        if (pszEnd == pszSetting || *pszEnd != 0 || ulValue == 0 || ulValue > 0xFFFFFFFFul)
            return std::string();
        return LanguageOfLcid(LCID(ulValue));
    }
    const Row* row = FindByLetters(Lower(pszSetting, std::strlen(pszSetting)));
    return row != nullptr ? row->iso639T : std::string();
}

size_t LanguageTableSize()
{
    return kLanguageCount;
}

TrackLanguage LanguageTableRow(size_t i, std::string* pIso639B, std::string* pIso639_1, int* pnMacCode)
{
    const Row& row = kLanguages[i];
    *pIso639B = row.iso639B ? row.iso639B : row.iso639T;
    *pIso639_1 = row.iso639_1;
    *pnMacCode = row.nMacCode;
    return FromRow(row);
}
