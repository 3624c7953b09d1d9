#pragma once

#include "journal/JournalEvents.h"

#include <functional>

namespace talvoris::journal {

// Every preset and mono command the journal records, handed on to those who
// count or announce them (the metrics, the desktop notification) at the
// moment it is journaled, so that they see exactly what the journal says.
namespace CommandTap {

struct Command
{
    bool mono = false; // a mono command; otherwise a preset command
    CommandSource source = CommandSource::Operator;
    CommandOutcome outcome = CommandOutcome::Taken;
};

using Listener = std::function<void(const Command &)>;

// Adds a listener; the number returned takes it away again.
int add(Listener listener);
void remove(int id);

// Called by the journal's command events.
void record(const Command &command);

} // namespace CommandTap

} // namespace talvoris::journal
