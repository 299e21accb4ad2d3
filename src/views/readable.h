#pragma once

class QComboBox;
class QTableWidgetItem;

// Small controls whose texts must read whole within the layout's sizes.

// A narrow drop-down list: a slimmer arrow button and tighter padding leave its text the room it
// needs, and its tooltip always holds the full text of the item shown.
void compactbox(QComboBox* box);

// A grid cell of `width` pixels holding a heading: the cell's font is narrowed, as little as
// needed, until the text fits between the cell's margins; the tooltip holds the full text.
void fitheading(QTableWidgetItem* item, int width);
