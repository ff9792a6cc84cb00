// The editors of the master data behind the pricing and the filters: the
// groups Gr1-Gr3, the 25 projects with their rates, the project view of a
// record, and the name and charge factor of an extension. All of it lives in
// the Config and the SubscriberTable; every change sets ConfigChanged, and a
// change of a rate, a factor or a group prices all records again.
#pragma once

#include <cstdint>
#include <string_view>

namespace screen {

// Group g (1-3): the members are asked for in one input line, the current
// ones offered by their names; the extension filter is switched to the group
// when it keeps a member, off otherwise. Prices all records again.
void EditGroup(int g);

// The window "Projektbearbeitung" of project p (1-25): [N] name, [K] rate.
void EditProject(int p);

// The window "Projektzuordnung" for visible record k: the project of the
// record's number, with the offer to edit it. The window is placed away from
// the row of the click that opened it (ui::MouseRow()).
void ShowRecordProject(int k);

// The window "Teilnehmerdaten" of extension a (10-99): [N] name, [F] factor.
void EditSubscriber(int a);

}  // namespace screen
