/*
 * Keeps the server's command handlers and file-format handlers, all keyed by their uppercased name
 * so that lookups ignore case. Exact keywords sit in a hash, while prefixes sit in a list that is
 * scanned on every lookup that finds no exact keyword. Each registration refuses an empty name, a
 * name already taken or a handler that is empty.
 */
#include "commandregistry.h"

bool CommandRegistry::add(QStringView keyword, CommandHandler handler, CommandAccess access)
{
    const QString key = keyword.toString().toUpper();
    if (key.isEmpty() || m_exact.contains(key) || !handler)
        return false;
    m_exact.insert(key, RegisteredCommand{std::move(handler), access});
    return true;
}

bool CommandRegistry::addPrefix(QStringView prefix, CommandHandler handler, CommandAccess access)
{
    const QString key = prefix.toString().toUpper();
    if (key.isEmpty() || !handler)
        return false;
    // Prefixes live in a list rather than a hash, so a duplicate is only found by this scan.
    for (const auto &entry : std::as_const(m_prefixes)) {
        if (entry.first == key)
            return false;
    }
    m_prefixes.append({key, RegisteredCommand{std::move(handler), access}});
    return true;
}

const RegisteredCommand *CommandRegistry::command(QStringView keyword) const
{
    const QString key = keyword.toString().toUpper();
    if (const auto it = m_exact.constFind(key); it != m_exact.cend())
        return &it.value();
    const RegisteredCommand *best = nullptr;
    qsizetype bestLength = 0;
    // With prefixes "STAT" and "STATX", the key "STATX1" fits both, and "STATX" wins because it is
    // longer.
    for (const auto &entry : m_prefixes) {
        if (entry.first.size() > bestLength && key.startsWith(entry.first)) {
            best = &entry.second;
            bestLength = entry.first.size();
        }
    }
    return best;
}

const CommandHandler *CommandRegistry::find(QStringView keyword) const
{
    const RegisteredCommand *found = command(keyword);
    return found ? &found->handler : nullptr;
}

bool CommandRegistry::addFileFormat(QStringView format, FileFormatHandler handler)
{
    const QString key = format.toString().toUpper();
    // A format needs at least one of put or get to be registered.
    if (key.isEmpty() || m_fileFormats.contains(key) || (!handler.put && !handler.get))
        return false;
    m_fileFormats.insert(key, std::move(handler));
    return true;
}

const FileFormatHandler *CommandRegistry::findFileFormat(QStringView format) const
{
    const auto it = m_fileFormats.constFind(format.toString().toUpper());
    return it == m_fileFormats.cend() ? nullptr : &it.value();
}
