/*
 * Gathers what a card operation reports into one string list, and turns simulator frames into
 * short text that tests can compare. log() hands out two callbacks that both append to events: one
 * for plain lines, one for probe HTML reduced to its text. brief() writes one frame as text, and
 * traffic() does that for each journal entry on a link.
 */
#include "operationrecord.h"

#include "simulator.h"

#include <QRegularExpression>

#include <cstdio>

OperationLog OperationRecord::log()
{
    // A set-off line is preceded by an empty entry, so the record keeps the visual gap.
    return {[this](const QString& line, bool setOff) {
                if (setOff)
                    events << QString();
                events << line;
            },
            [this](const QString& html) {
                static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
                static const QRegularExpression stamp(
                    QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\s*"));
                // Tags go first and whitespace is collapsed next, so a leading timestamp sits at
                // the start, where the anchored stamp pattern can remove it.
                events << QStringLiteral("probe") + QString(html).remove(tags).simplified().remove(stamp);
            }};
}

std::string brief(const kavrisim::Frame& f)
{
    char text[64];
    // For example, a card write at 0x250 with mask 5 starts "wc0250/05". Only writes get "=value"
    // suffixes.
    std::snprintf(text, sizeof text, "%c%c%04x/%02x", f.isRead() ? 'r' : 'w', f.isCard() ? 'c' : 'a', f.address,
                  f.mask);
    std::string out = text;
    if (f.isBlock())
        out += "[" + std::to_string(f.count) + "]";
    if (!f.isRead())
        for (uint32_t v : f.values) {
            std::snprintf(text, sizeof text, "=%x", v);
            out += text;
        }
    return out;
}

std::vector<std::string> traffic(kavrisim::Simulator& sim, const std::string& linkPrefix)
{
    std::vector<std::string> out;
    for (const auto& e : sim.journal().entries(linkPrefix))
        out.push_back(brief(e.frame));
    return out;
}

// The trailing newline makes a non-empty list give the same text as the vector overload.
std::string joined(const QStringList& lines) { return lines.join(QLatin1Char('\n')).toStdString() + "\n"; }

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}
