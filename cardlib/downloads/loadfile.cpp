/*
 * Turns a load file into a plan of script loads and pauses under card and ASIC masks. parse splits
 * the text into lines, strips comments and blanks, and takes the lowercased first field as the
 * keyword. A file with no load line that has an argument becomes a single ScriptLoad of the file
 * itself. Otherwise each line runs the first table entry whose keyword matches and whose condition
 * holds. Select lines change the masks that later load lines copy, so their order in the file
 * matters.
 */
#include "downloads/loadfile.h"

#include "downloads/textlines.h"

#include <algorithm>

// Tested in this order; the first that applies decides. A select line only
// counts while the caller left that mask to the file.
const LoadFileParser::Keyword LoadFileParser::kKeywords[] = {
    {"kavri_select", &LoadFileParser::cardSelectApplies, &LoadFileParser::selectCards},
    {"asic_select", &LoadFileParser::asicSelectApplies, &LoadFileParser::selectAsics},
    {"wait", &LoadFileParser::always, &LoadFileParser::wait},
    {"load", &LoadFileParser::always, &LoadFileParser::load},
};

LoadFileParser::LoadFileParser(const LoadFileSettings& settings)
    : m_settings(settings), m_cardMask(settings.cardMask), m_asicMask(settings.asicMask)
{
}

QStringList LoadFileParser::splitLines(const QString& text)
{
    QStringList lines;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF and LF CR end one line each.
        const QChar partner = c == QLatin1Char('\r') ? QLatin1Char('\n') : QLatin1Char('\r');
        // Example: "a\r\n\r\nb" gives "a", "", "b", while "\r\r" ends two lines.
        if (i + 1 < text.size() && text[i + 1] == partner)
            ++i;
        start = i + 1;
    }
    // The text after the last break is the last line, and it is empty when the text ends with a
    // break.
    lines.append(text.mid(start));
    return lines;
}

LoadFileParser::Line LoadFileParser::prepare(const QString& raw)
{
    Line line;
    line.text = raw;
    // Everything from the first # onward is a comment, also inside a file name.
    const int comment = line.text.indexOf(QLatin1Char('#'));
    if (comment >= 0)
        line.text.truncate(comment);
    line.text = line.text.trimmed();
    line.fields = blankFields(line.text);
    // Keywords compare without case: "LOAD" and "Load" both give "load".
    line.keyword = line.fields.first().toLower();
    return line;
}

// A keyword is the whole first field, so a keyword inside a file name
// ("load wait_states.txt") or inside a longer word ("download") is none.
bool LoadFileParser::isLoadLine(const Line& line)
{
    return line.keyword == QLatin1String("load") && line.fields.size() >= 2;
}

DownloadPlan LoadFileParser::parse(const QString& text)
{
    QVector<Line> lines;
    for (const QString& raw : splitLines(text))
        lines.append(prepare(raw));

    // With no load line holding a file name, the file itself is downloaded as one script with the
    // caller's masks and no fallback folder.
    if (std::none_of(lines.begin(), lines.end(), isLoadLine)) {
        ScriptLoad whole;
        whole.name = m_settings.fileName;
        whole.cardMask = m_settings.cardMask;
        whole.asicMask = m_settings.asicMask;
        whole.dma = m_settings.dma;
        m_plan.steps.append(whole);
        return m_plan;
    }

    // m_line is the 0-based index used in messages; the loop ends after the first stop.
    for (m_line = 0; m_line < lines.size() && !m_plan.stopped; ++m_line) {
        const Line& line = lines[m_line];
        for (const Keyword& keyword : kKeywords) {
            // A select line whose condition fails matches no other entry and is ignored, as is any
            // unknown keyword.
            if (line.keyword == QLatin1String(keyword.word) && (this->*keyword.applies)()) {
                (this->*keyword.handle)(line);
                break;
            }
        }
    }
    return m_plan;
}

void LoadFileParser::selectCards(const Line& line)
{
    selection(line, "ERROR: KAVRI_SELECT at line %L has no arguments",
              "ERROR: KAVRI_SELECT at line %L has incorrect parameter (1-8)", m_cardMask);
}

void LoadFileParser::selectAsics(const Line& line)
{
    selection(line, "ERROR: ASIC_SELECT at line %L has no arguments",
              "ERROR: ASIC_SELECT at line %L has incorrect parameters (1-8)", m_asicMask);
}

void LoadFileParser::selection(const Line& line, const char* noArguments, const char* badNumber,
                               unsigned char& mask)
{
    if (line.fields.size() < 2)
        return m_plan.stop(downloadMessage(noArguments, m_line));
    unsigned char chosen = 0;
    // Every argument must be 1 to 8; "kavri_select 1 3" gives mask 0x05.
    for (int i = 1; i < line.fields.size(); ++i) {
        bool ok = false;
        const unsigned short number = line.fields[i].toUShort(&ok, 10);
        if (!ok || number < 1 || number > 8)
            return m_plan.stop(downloadMessage(badNumber, m_line));
        chosen |= static_cast<unsigned char>(1u << (number - 1));
    }
    // The new mask replaces the old one rather than adding to it, and a bad argument leaves the
    // old mask in place.
    mask = chosen;
}

void LoadFileParser::wait(const Line& line)
{
    if (line.fields.size() < 2) {
        m_plan.stop(downloadMessage("ERROR: WAIT at line %L has no arguments", m_line));
        return;
    }
    bool ok = false;
    const int ms = line.fields[1].toInt(&ok, 10);
    // Anything but a number of 0 to 65535 waits 0 ms.
    m_plan.steps.append(Pause{ok && ms >= 0 && ms <= 65535 ? ms : 0});
}

void LoadFileParser::load(const Line& line)
{
    // A load line without a file name adds nothing and raises no fault.
    if (line.fields.size() < 2)
        return;
    ScriptLoad script;
    // Taking the rest of the line rather than the second field keeps a name with blanks whole:
    // "load my script.txt" names "my script.txt".
    script.name = line.text.mid(5).trimmed(); // after "load" and its blank
    script.fallbackFolder = m_settings.folder;
    // The masks are copied at this line, so a later select does not change this load.
    script.cardMask = m_cardMask;
    script.asicMask = m_asicMask;
    script.dma = m_settings.dma;
    m_plan.steps.append(script);
}
