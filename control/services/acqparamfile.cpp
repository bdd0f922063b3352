#include "acqparamfile.h"

#include "downloads/textlines.h"

#include <QFile>
#include <QFileInfo>

#include <variant>

using KAVRI_Global::AcqParam;
using KAVRI_Global::RegRange;

namespace {

// How a key's value is read, and what reading it may report.
enum class Reading {
    Name,        // starts a new group
    Decimal16,   // unsigned 16-bit decimal; a bad number gives 0 silently
    Hex16,       // unsigned 16-bit hexadecimal; a bad number clears "valid"
    Hex32,       // unsigned 32-bit hexadecimal; likewise
    SignedDec32, // signed 32-bit decimal
    Decimal32,   // unsigned 32-bit decimal
    Low8,        // 16-bit decimal, low 8 bits kept
    Flag,        // decimal, true when not 0
    OneOrZero,   // decimal, 1 when not 0
    Text,        // the value as written
    TrgDest,     // false only for exactly "KAVRI"
    SendRst,     // address and bit number
    ClkDrp,      // address and bit number
    KavriRange,  // register range, from the line's text after the key
    AsicRange,   // register range, from the value
};

using Field = std::variant<std::monostate, uint16_t AcqParam::*, uint32_t AcqParam::*, int32_t AcqParam::*,
                           uint8_t AcqParam::*, bool AcqParam::*, QString AcqParam::*>;

struct KeyRule {
    const char* key;
    Reading reading;
    Field field;
};

// In the order keys are compared; KAVRIRANGE and ASICRANGE match as prefixes.
const KeyRule kKeyRules[] = {
    {"NAME", Reading::Name, &AcqParam::name},
    {"XSIZE", Reading::Decimal16, &AcqParam::xSize},
    {"YSIZE", Reading::Decimal16, &AcqParam::ySize},
    {"RESET", Reading::Hex16, &AcqParam::resetAddr},
    {"READ", Reading::Hex16, &AcqParam::readAddr},
    {"GROUP", Reading::Hex16, &AcqParam::groupAddr},
    {"DROP", Reading::Hex16, &AcqParam::dropAddr},
    {"DROP2", Reading::Hex16, &AcqParam::drop2Addr},
    {"DROPWAIT", Reading::SignedDec32, &AcqParam::dropWait},
    {"SENDRST", Reading::SendRst, {}},
    {"CLKDRP", Reading::ClkDrp, {}},
    {"TRGDEST", Reading::TrgDest, &AcqParam::trgDest},
    {"TESTPATTERN", Reading::Text, &AcqParam::testPattern},
    {"TRGADDR", Reading::Hex16, &AcqParam::trgAddr},
    {"TRGVAL", Reading::Hex16, &AcqParam::trgVal},
    {"STOPVAL", Reading::Hex32, &AcqParam::stopVal},
    {"TRGDEFVAL", Reading::Hex32, &AcqParam::trgDefVal},
    {"PRETRGADDR", Reading::Hex16, &AcqParam::preTrgAddr},
    {"PRETRGVAL", Reading::Hex16, &AcqParam::preTrgVal},
    {"PRETRGWAIT", Reading::Decimal16, &AcqParam::preTrgWait},
    {"TIMEOUT", Reading::Decimal16, &AcqParam::timeout},
    {"CLWIDTH", Reading::Decimal16, &AcqParam::clWidth},
    {"CLHEIGHT", Reading::Decimal16, &AcqParam::clHeight},
    {"KAVRIRANGE", Reading::KavriRange, {}},
    {"ASICRANGE", Reading::AsicRange, {}},
    {"DATAFORMAT", Reading::Low8, &AcqParam::dataFormat},
    {"RESETPOLARITY", Reading::Flag, &AcqParam::resetPolarity},
    {"GUIDEMODEEN", Reading::Flag, &AcqParam::guideModeEn},
    {"CAMLINKOVERHEAD", Reading::Decimal16, &AcqParam::camLinkOverhead},
    {"EXTRAPIXELS", Reading::Decimal32, &AcqParam::extraPixels},
    {"GUIDEXSIZE", Reading::Decimal16, &AcqParam::guideXSize},
    {"GUIDEYSIZE", Reading::Decimal16, &AcqParam::guideYSize},
    {"GUIDESTARTROW", Reading::Decimal16, &AcqParam::guideStartRow},
    {"GUIDENROWS", Reading::Decimal16, &AcqParam::guideNRows},
    {"GUIDENREADS", Reading::Decimal16, &AcqParam::guideNReads},
    {"GUIDEEND", Reading::OneOrZero, &AcqParam::guideEnd},
    {"SORTMODE", Reading::Low8, &AcqParam::sortMode},
    {"SORTCHANS", Reading::Low8, &AcqParam::sortChans},
    {"SCIHEADERS", Reading::Low8, &AcqParam::sciHeaders},
    {"SYNCSCRIPT", Reading::Text, &AcqParam::syncScript},
};

// ASIC registers hold at most 24 bits, so a switch's bit number is 0 to 23.
constexpr uint16_t kHighestSwitchBit = 23;

// The key as the rule compares it: ASICRANGE matches only when written in
// upper case, every other key in any case.
bool matches(const KeyRule& rule, const QString& upperKey, const QString& key)
{
    switch (rule.reading) {
    case Reading::KavriRange:
        return upperKey.startsWith(QLatin1String(rule.key));
    case Reading::AsicRange:
        return key.startsWith(QLatin1String(rule.key));
    default:
        return upperKey == QLatin1String(rule.key);
    }
}

uint16_t hex16(const QString& text, bool& valid)
{
    bool ok = false;
    const uint16_t value = text.toUShort(&ok, 16);
    valid = valid && ok;
    return ok ? value : 0;
}

uint16_t decimal16(const QString& text)
{
    bool ok = false;
    const uint16_t value = text.toUShort(&ok, 10);
    return ok ? value : 0;
}

// A range line's words: start and end in hexadecimal (end 0xFFFF when the
// line has no second word). A bad word appends nothing.
bool appendRange(const QString& value, QList<RegRange>& ranges)
{
    const QStringList words = blankFields(value);
    bool ok = true;
    RegRange range;
    range.start = hex16(words.at(0).trimmed(), ok);
    if (words.size() > 1)
        range.end = hex16(words.at(1).trimmed(), ok);
    if (ok)
        ranges.append(range);
    return ok;
}

// Sets the field of one matched key line; false when the line is invalid.
bool apply(const KeyRule& rule, const QString& line, const QString& value, AcqParam& g)
{
    bool valid = true;
    switch (rule.reading) {
    case Reading::Name:
    case Reading::Text:
        g.*std::get<QString AcqParam::*>(rule.field) = value;
        break;
    case Reading::Decimal16:
        g.*std::get<uint16_t AcqParam::*>(rule.field) = decimal16(value);
        break;
    case Reading::Hex16:
        g.*std::get<uint16_t AcqParam::*>(rule.field) = hex16(value, valid);
        break;
    case Reading::Hex32: {
        bool ok = false;
        const uint32_t number = value.toUInt(&ok, 16);
        g.*std::get<uint32_t AcqParam::*>(rule.field) = ok ? number : 0;
        valid = ok;
        break;
    }
    case Reading::SignedDec32: {
        bool ok = false;
        const int32_t number = value.toInt(&ok, 10);
        g.*std::get<int32_t AcqParam::*>(rule.field) = ok ? number : 0;
        break;
    }
    case Reading::Decimal32: {
        bool ok = false;
        const uint32_t number = value.toUInt(&ok, 10);
        g.*std::get<uint32_t AcqParam::*>(rule.field) = ok ? number : 0;
        break;
    }
    case Reading::Low8:
        g.*std::get<uint8_t AcqParam::*>(rule.field) = uint8_t(decimal16(value) & 0xFF);
        break;
    case Reading::Flag:
        g.*std::get<bool AcqParam::*>(rule.field) = decimal16(value) != 0;
        break;
    case Reading::OneOrZero:
        g.*std::get<uint16_t AcqParam::*>(rule.field) = decimal16(value) != 0 ? 1 : 0;
        break;
    case Reading::TrgDest:
        g.trgDest = value != QLatin1String("KAVRI");
        break;
    case Reading::SendRst: {
        const QStringList words = blankFields(value);
        g.sendRstAddr = hex16(words.at(0), valid);
        if (words.size() > 1) {
            g.sendRstBit = hex16(words.at(1), valid);
            valid = valid && g.sendRstBit <= kHighestSwitchBit;
        }
        break;
    }
    case Reading::ClkDrp: {
        const QStringList words = blankFields(value);
        g.clkDrpAddr = hex16(words.at(0), valid);
        if (words.size() > 1) {
            g.clkDrpBit = decimal16(words.at(1).trimmed());
            valid = valid && g.clkDrpBit <= kHighestSwitchBit;
        }
        break;
    }
    case Reading::KavriRange: {
        // The value is the line's text 12 characters after the key as written
        // in upper case: normally what follows "KAVRIRANGE: ".
        const int at = line.indexOf(QLatin1String("KAVRIRANGE"));
        valid = appendRange(line.mid(at + 12).trimmed(), g.kavriRange);
        break;
    }
    case Reading::AsicRange:
        valid = appendRange(value, g.asicRange);
        break;
    }
    return valid;
}

QString invalidLineMessage(const QString& line)
{
    return QStringLiteral("Invalid parameter line: ") + line + QStringLiteral(" Expect format [paramName: paramValue]");
}

} // namespace

AcqParamFileResult AcqParamFile::Parse(const QStringList& lines, const QString& path)
{
    AcqParamFileResult result;
    result.read = true;
    for (const QString& rawLine : lines) {
        QString line = rawLine.trimmed();
        const int comment = line.indexOf(QLatin1Char('#'));
        if (comment >= 0)
            line.truncate(comment);
        const QStringList parts = line.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        if (parts.size() == 1) {
            result.log.append(QStringLiteral("Invalid format for the line ") + line +
                              QStringLiteral("Expect [paraName: parmVals]"));
            continue;
        }
        const QString key = parts.at(0).trimmed();
        const QString upperKey = key.toUpper();
        const QString value = parts.at(1).trimmed();
        for (const KeyRule& rule : kKeyRules) {
            if (!matches(rule, upperKey, key))
                continue;
            if (rule.reading == Reading::Name)
                result.groups.append(AcqParam());
            else if (result.groups.isEmpty()) {
                // No group to fill before the first NAME line.
                result.log.append(invalidLineMessage(line));
                break;
            }
            if (!apply(rule, line, value, result.groups.last()))
                result.log.append(invalidLineMessage(line));
            break;
        }
    }
    if (result.groups.isEmpty())
        result.log.append(QStringLiteral("No valid image acquisition parameter group in ") + path);
    return result;
}

AcqParamFileResult AcqParamFile::Parse(QIODevice& device, const QString& path)
{
    return Parse(readTextLines(device), path);
}

AcqParamFileResult AcqParamFile::Read(const QString& path)
{
    AcqParamFileResult result;
    if (!QFileInfo::exists(path)) {
        result.log.append(path + QStringLiteral(" listed in ovt.ini does not exist"));
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        result.log.append(QStringLiteral("Opening ") + path + QStringLiteral(" listed in ovt.ini failed"));
        return result;
    }
    return Parse(file, path);
}

int AcqParamFile::ChooseIndex(const QVector<AcqParam>& groups, const QString& rememberedName)
{
    if (groups.isEmpty())
        return -1;
    const QString name = rememberedName.trimmed();
    for (int i = groups.size() - 1; i >= 0; --i)
        if (groups.at(i).name == name)
            return i;
    return 0;
}
