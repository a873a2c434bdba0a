/*
 * Turns a DICOM modality worklist query identifier into keys and matchers, tests worklist items
 * against them, and builds the response dataset for each item that matches. parse walks the
 * identifier once: top-level keys, and those of the single permitted item of the scheduled
 * procedure step sequence, are looked up in two attribute tables. Known keys that carry a value
 * become matchers, and unknown keys are kept as empty elements to be echoed back. matches requires
 * every matcher to accept the item's field, and response writes the asked keys in the character
 * set the returned texts need. A query that parse refuses carries a Problem and its text.
 */
#include "worklistquery.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

using Field = WorklistItem::Field;

// Kind decides how a value is matched: text exactly or by wildcard, names the same way after case
// folding, dates and times as ranges, and UIDs against a list.
enum class Kind { Text, Name, Date, Time, Uid };

struct Attribute
{
    DcmTagKey tag;
    Field field;
    Kind kind;
    int maxChars; // the value representation's limit; longer department texts are cut there
};

// Top-level attributes the worklist holds a value for; a key not listed here is echoed back empty.
const Attribute kTopAttributes[] = {
    {DCM_PatientName, Field::PatientName, Kind::Name, 64},
    {DCM_PatientID, Field::PatientId, Kind::Text, 64},
    {DCM_PatientBirthDate, Field::BirthDate, Kind::Date, 8},
    {DCM_PatientSex, Field::Sex, Kind::Text, 16},
    {DCM_AccessionNumber, Field::AccessionNumber, Kind::Text, 16},
    {DCM_StudyInstanceUID, Field::StudyUid, Kind::Uid, 64},
    {DCM_RequestedProcedureID, Field::ProcedureId, Kind::Text, 16},
    {DCM_RequestedProcedureDescription, Field::ProcedureDescription, Kind::Text, 64},
    {DCM_ReferringPhysicianName, Field::ReferringPhysician, Kind::Name, 64},
};

// Attributes inside the scheduled procedure step item; an empty sequence in a query asks for all
// of them.
const Attribute kStepAttributes[] = {
    {DCM_Modality, Field::Modality, Kind::Text, 16},
    {DCM_ScheduledStationAETitle, Field::StationAeTitle, Kind::Text, 16},
    {DCM_ScheduledProcedureStepStartDate, Field::StartDate, Kind::Date, 8},
    {DCM_ScheduledProcedureStepStartTime, Field::StartTime, Kind::Time, 16},
    {DCM_ScheduledProcedureStepID, Field::StepId, Kind::Text, 16},
    {DCM_ScheduledProcedureStepDescription, Field::StepDescription, Kind::Text, 64},
    {DCM_ScheduledProcedureStepLocation, Field::StepLocation, Kind::Text, 16},
};

// Linear search; a null result marks a key the worklist has no value for.
template<std::size_t N>
const Attribute *find(const Attribute (&table)[N], const DcmTagKey &tag)
{
    for (const Attribute &attribute : table) {
        if (attribute.tag == tag)
            return &attribute;
    }
    return nullptr;
}

enum class Charset { Ascii, Latin1, Utf8, Unknown };

// Any later values name code extensions and are ignored; an empty term counts as ASCII, and a term
// other than the three known ones is Unknown, which later refuses non-ASCII values.
Charset charsetOf(const QString &term)
{
    // Only the first value names the character set of the values without code extensions.
    const QString first = term.section(u'\\', 0, 0).trimmed();
    if (first.isEmpty() || first == u"ISO_IR 6"_s)
        return Charset::Ascii;
    if (first == u"ISO_IR 100"_s)
        return Charset::Latin1;
    if (first == u"ISO_IR 192"_s)
        return Charset::Utf8;
    return Charset::Unknown;
}

// '*' any run of characters, '?' one character.
bool wildcardMatch(QStringView pattern, QStringView text)
{
    // Greedy matching with backtracking: at a '*' both positions are remembered, and on a mismatch
    // the star takes one more character of text and matching resumes just after it. For "a*c"
    // against "abbc" the star first takes nothing, then "b", then "bb", and the final c matches.
    qsizetype p = 0, t = 0, starP = -1, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starT = t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool isDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::optional<QDate> dateOf(QStringView text)
{
    // Only the eight-digit yyyyMMdd form is read; an impossible day, such as the 31st of the
    // second month, gives nothing.
    if (text.size() != 8 || !isDigits(text))
        return std::nullopt;
    const QDate day(text.left(4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt());
    return day.isValid() ? std::optional(day) : std::nullopt;
}

// A time of a query as hhmmss; `upper` fills the parts left out up to the end of the hour or minute
// given ("12" up to 12:59:59), so a range ends where its writer meant. Fractions are not compared.
std::optional<QString> timeBound(QStringView text, bool upper)
{
    // Colons are dropped and any fraction cut off, so "12:30:15.5" becomes "123015".
    QString digits = text.toString().remove(u':');
    if (const qsizetype dot = digits.indexOf(u'.'); dot >= 0)
        digits.truncate(dot);
    if (!isDigits(digits) || (digits.size() != 2 && digits.size() != 4 && digits.size() != 6))
        return std::nullopt;
    if (digits.left(2).toInt() > 23 || (digits.size() >= 4 && digits.mid(2, 2).toInt() > 59)
        || (digits.size() == 6 && digits.mid(4, 2).toInt() > 60)) {
        return std::nullopt;
    }
    const QString fill = upper ? u"5959"_s : u"0000"_s;
    // The fill pads to six digits: an upper bound "12" gives "125959", a lower bound "1230" gives
    // "123000".
    return digits + fill.right(6 - digits.size());
}

QString folded(const QString &text)
{
    // Both the query value and the stored name are folded, so names compare without case.
    return text.toCaseFolded();
}

QByteArray encoded(const QString &text, Charset charset)
{
    // Every set but UTF-8 gets Latin-1 bytes; response picks ASCII or Latin-1 only when every
    // character fits in Latin-1.
    return charset == Charset::Utf8 ? text.toUtf8() : text.toLatin1();
}

} // namespace

// One key to return in each response, kept in the order the query gave it.
struct WorklistQuery::Key
{
    DcmTagKey tag;
    const Attribute *attribute = nullptr; // none: a key the list has no value for, returned empty
    std::shared_ptr<DcmElement> empty;    // for such a key: an empty element of the VR asked with
};

struct WorklistQuery::Matcher
{
    Field field = Field::PatientName;
    Kind kind = Kind::Text;
    enum class How { Single, Wildcard, Range, UidList } how = How::Single;
    QString value;          // single value or pattern; names case-folded
    QString low, high;      // range bounds, empty where open
    QStringList uids;

    // Range bounds compare as text, which orders fixed-width digit strings as the dates and times
    // they spell; an empty bound leaves that end open.
    bool matches(const QString &stored) const
    {
        switch (how) {
        case How::Single:
            return (kind == Kind::Name ? folded(stored) : stored) == value;
        case How::Wildcard:
            return wildcardMatch(value, kind == Kind::Name ? folded(stored) : stored);
        case How::Range:
            // An item without the date or time matches no range.
            return !stored.isEmpty() && (low.isEmpty() || stored >= low) && (high.isEmpty() || stored <= high);
        case How::UidList:
            return uids.contains(stored);
        }
        return false;
    }
};

WorklistQuery::WorklistQuery() = default;
WorklistQuery::~WorklistQuery() = default;
WorklistQuery::WorklistQuery(WorklistQuery &&) noexcept = default;
WorklistQuery &WorklistQuery::operator=(WorklistQuery &&) noexcept = default;

WorklistQuery WorklistQuery::parse(DcmDataset &identifier)
{
    WorklistQuery query;
    // Records the problem and hands the query, moved out, back as the result of parse.
    const auto refuse = [&query](Problem problem, const QString &why) {
        query.m_problem = problem;
        query.m_problemText = why;
        return std::move(query);
    };

    Charset charset = Charset::Ascii;
    OFString charsetTerm;
    // A query that names a character set gets one named in its responses even when plain ASCII
    // would do.
    if (identifier.findAndGetOFStringArray(DCM_SpecificCharacterSet, charsetTerm).good()) {
        query.m_charsetAsked = true;
        charset = charsetOf(QString::fromLatin1(charsetTerm.c_str()));
    }

    // The text of a key's value in the query's character set; false where it cannot be read.
    const auto valueOf = [&](DcmElement &element, QString *text) {
        OFString raw;
        // A value DCMTK cannot give as a string is readable only when it is empty.
        if (element.getOFStringArray(raw).bad()) {
            *text = QString();
            return element.getLength() == 0;
        }
        const QByteArray bytes(raw.c_str(), qsizetype(raw.size()));
        // Pure ASCII bytes read the same in every supported set, so only non-ASCII bytes under an
        // unknown set are refused.
        const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
        if (!ascii && charset == Charset::Unknown)
            return false;
        *text = (charset == Charset::Utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes)).trimmed();
        return true;
    };

    // Adds the key and, where it holds a value, its matcher; false for a value no match can be made of.
    const auto addKey = [&](DcmElement &element, const Attribute *attribute, std::vector<Key> &keys) {
        // A key the tables lack is cloned and emptied, keeping the tag and VR the query used, so
        // responses can return it without a value.
        Key key{element.getTag(), attribute, nullptr};
        QString value;
        const bool readable = valueOf(element, &value);
        if (!attribute) {
            auto *copy = static_cast<DcmElement *>(element.clone());
            copy->clear();
            key.empty.reset(copy);
            keys.push_back(std::move(key));
            // A value given for a key the list does not hold cannot be matched: it is ignored, and
            // the responses warn of it.
            if (!readable || !value.isEmpty())
                query.m_unsupported = true;
            return true;
        }
        keys.push_back(std::move(key));
        if (!readable) {
            query.m_problemText = u"the value of a key is in a character set the server does not read"_s;
            query.m_problem = Problem::UnableToProcess;
            return false;
        }
        // An empty value or a lone '*' filters nothing; the key is only returned.
        if (value.isEmpty() || value == u"*"_s)
            return true;
        Matcher matcher;
        matcher.field = attribute->field;
        matcher.kind = attribute->kind;
        switch (attribute->kind) {
        case Kind::Date:
        case Kind::Time: {
            // A dash makes a range that may be open at either end, but two dashes or a lone dash
            // are refused; "0800-1200" on a time gives the bounds "080000" and "120059".
            const qsizetype dash = value.indexOf(u'-');
            const QString lowText = dash < 0 ? value : value.left(dash);
            const QString highText = dash < 0 ? value : value.mid(dash + 1);
            if (dash >= 0 && (highText.contains(u'-') || (lowText.isEmpty() && highText.isEmpty())))
                return false;
            matcher.how = Matcher::How::Range;
            if (attribute->kind == Kind::Date) {
                const auto low = lowText.isEmpty() ? std::optional<QDate>() : dateOf(lowText);
                const auto high = highText.isEmpty() ? std::optional<QDate>() : dateOf(highText);
                if ((!lowText.isEmpty() && !low) || (!highText.isEmpty() && !high) || (low && high && *low > *high))
                    return false;
                matcher.low = lowText;
                matcher.high = highText;
                // Only the scheduled start date's bounds are kept as m_firstDay and m_lastDay,
                // unset where the range is open.
                if (attribute->field == Field::StartDate) {
                    query.m_firstDay = low;
                    query.m_lastDay = high;
                }
            } else {
                const auto low = lowText.isEmpty() ? std::optional<QString>(QString()) : timeBound(lowText, false);
                const auto high = highText.isEmpty() ? std::optional<QString>(QString()) : timeBound(highText, true);
                if (!low || !high)
                    return false;
                // A single time is the whole of the hour or minute it names.
                matcher.low = *low;
                matcher.high = *high;
            }
            break;
        }
        case Kind::Uid:
            matcher.how = Matcher::How::UidList;
            // Several UIDs are separated by backslashes; empty parts are dropped, and the stored
            // UID must equal one of the rest.
            matcher.uids = value.split(u'\\', Qt::SkipEmptyParts);
            break;
        case Kind::Name:
        case Kind::Text:
            matcher.value = attribute->kind == Kind::Name ? folded(value) : value;
            // Any '*' or '?' makes the value a wildcard pattern; otherwise the match is exact, for
            // names after case folding.
            matcher.how = value.contains(u'*') || value.contains(u'?') ? Matcher::How::Wildcard
                                                                       : Matcher::How::Single;
            break;
        }
        query.m_matchers.push_back(std::move(matcher));
        return true;
    };

    // A character-set failure keeps the UnableToProcess problem addKey has set; any other value
    // that cannot be matched refuses the query as not matching the SOP class, naming the tag.
    const auto badValue = [&](const DcmTagKey &tag) {
        if (query.m_problem == Problem::UnableToProcess)
            return std::move(query);
        return refuse(Problem::DoesNotMatchSopClass,
                      u"the value of "_s + QString::fromLatin1(tag.toString().c_str()) + u" cannot be matched"_s);
    };

    for (unsigned long i = 0; i < identifier.card(); ++i) {
        DcmElement *element = identifier.getElement(i);
        const DcmTagKey tag = element->getTag();
        // Group length elements are not keys, and the character set has already been read.
        if (tag.getElement() == 0x0000 || tag == DCM_SpecificCharacterSet)
            continue;
        if (tag == DCM_QueryRetrieveLevel)
            return refuse(Problem::DoesNotMatchSopClass, u"a worklist query has no query/retrieve level"_s);
        if (tag == DCM_ScheduledProcedureStepSequence) {
            auto *sequence = dynamic_cast<DcmSequenceOfItems *>(element);
            if (!sequence)
                return refuse(Problem::DoesNotMatchSopClass, u"the scheduled procedure step is not a sequence"_s);
            if (sequence->card() > 1)
                return refuse(Problem::DoesNotMatchSopClass,
                              u"the scheduled procedure step sequence holds more than one item"_s);
            // From here on every response carries the sequence, even when its item asks for
            // nothing the worklist holds.
            query.m_stepSequenceAsked = true;
            if (sequence->card() == 0) {
                // An empty sequence asks for all of the step's attributes.
                for (const Attribute &attribute : kStepAttributes)
                    query.m_stepKeys.push_back({attribute.tag, &attribute, nullptr});
                continue;
            }
            DcmItem *item = sequence->getItem(0);
            // Step keys are parsed like top-level ones, but looked up in the step table and
            // collected apart.
            for (unsigned long j = 0; j < item->card(); ++j) {
                DcmElement *inner = item->getElement(j);
                if (inner->getTag().getElement() == 0x0000)
                    continue;
                if (!addKey(*inner, find(kStepAttributes, inner->getTag()), query.m_stepKeys))
                    return badValue(inner->getTag());
            }
            continue;
        }
        if (!addKey(*element, find(kTopAttributes, tag), query.m_keys))
            return badValue(tag);
    }
    return query;
}

bool WorklistQuery::matches(const WorklistItem &item) const
{
    // Every matcher must accept the item, so a query without values matches every item.
    return std::all_of(m_matchers.cbegin(), m_matchers.cend(),
                       [&item](const Matcher &matcher) { return matcher.matches(item[matcher.field]); });
}

DcmDataset *WorklistQuery::response(const WorklistItem &item) const
{
    // The character set the returned texts need: none for plain ASCII, Latin-1 where it holds every
    // letter (what most modalities read), UTF-8 otherwise.
    const auto texts = [&](auto &&visit) {
        // Only keys with an attribute add text; echoed unknown keys carry none.
        for (const Key &key : m_keys) {
            if (key.attribute)
                visit(item[key.attribute->field]);
        }
        for (const Key &key : m_stepKeys) {
            if (key.attribute)
                visit(item[key.attribute->field]);
        }
    };
    bool ascii = true;
    bool latin1 = true;
    texts([&](const QString &text) {
        for (const QChar c : text) {
            if (c.unicode() >= 0x80)
                ascii = false;
            if (c.unicode() > 0xFF)
                latin1 = false;
        }
    });
    const Charset charset = ascii ? Charset::Ascii : latin1 ? Charset::Latin1 : Charset::Utf8;

    auto *dataset = new DcmDataset;
    // An empty term is written when ASCII suffices but the query named a set.
    if (m_charsetAsked || charset != Charset::Ascii) {
        dataset->putAndInsertString(DCM_SpecificCharacterSet, charset == Charset::Utf8    ? "ISO_IR 192"
                                                              : charset == Charset::Latin1 ? "ISO_IR 100"
                                                                                           : "");
    }
    const auto put = [&](DcmItem &target, const Key &key) {
        if (!key.attribute) {
            // Each response inserts its own clone, since the item it is inserted into takes
            // ownership of it.
            target.insert(static_cast<DcmElement *>(key.empty->clone()), true);
            return;
        }
        // Text is cut to the attribute's character limit before it is encoded, so a 70-character
        // patient name returns its first 64.
        const QString value = item[key.attribute->field].left(key.attribute->maxChars);
        const QByteArray bytes = encoded(value, charset);
        // The final true replaces any element already inserted with the same tag.
        target.putAndInsertString(key.tag, bytes.constData(), true);
    };
    for (const Key &key : m_keys)
        put(*dataset, key);
    if (m_stepSequenceAsked) {
        // The sequence always holds exactly one item, built from the step keys.
        auto *sequence = new DcmSequenceOfItems(DCM_ScheduledProcedureStepSequence);
        auto *step = new DcmItem;
        for (const Key &key : m_stepKeys)
            put(*step, key);
        sequence->insert(step);
        dataset->insert(sequence, true);
    }
    // The caller owns the returned dataset.
    return dataset;
}
