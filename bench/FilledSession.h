#pragma once

class IniFile;
class QString;

// Writes session number i into section with a value in every text key, as a user who looks after
// many machines fills one in. The address is a numeric loopback one, so that whatever polls it
// stays on this machine.
void WriteFilledSession(IniFile& ini, const QString& section, int i);
