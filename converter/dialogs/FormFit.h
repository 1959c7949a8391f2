#pragma once
// The forms place their controls at designed positions; the texts those
// controls show take the room the font in use gives them. FitToText makes
// the two agree: every caption, button, box, list box's entry and group title gets at least
// its size hint, every list the width of its longest entry, every report
// list's column the width of its longest entry and header, every page row the width of its tabs. Room is made by opening
// a gap at the control's edge across its whole container (what lies beyond
// moves on, what spans it stretches), so rows and columns stay aligned and
// no two controls come to overlap; containers and the form grow by what they
// gained. It only ever grows, so fitting a fitted form changes nothing.
class QWidget;

namespace dialogs {

void FitToText(QWidget& form);

}  // namespace dialogs
