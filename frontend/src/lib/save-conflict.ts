// The decision over a save refused with 412: which fields differ between the person's draft and
// the colleague's saved texts, who changed each, and the texts that result from the choices.
import { EDITABLE_FIELDS, type EditableField, type Texts } from './product-fields';

export type ConflictChoice = 'mine' | 'theirs' | 'merge';

export type ConflictField = { name: EditableField; mineChanged: boolean; theirsChanged: boolean; proposed: ConflictChoice };

// Fields equal on both sides need no decision. A field only the person changed keeps the
// person's text; one only the colleague changed takes theirs; one both changed starts as mine.
export function conflictFields(base: Texts, mine: Texts, theirs: Texts): ConflictField[] {
  return EDITABLE_FIELDS.filter((f) => mine[f.name] !== theirs[f.name]).map((f) => {
    const mineChanged = mine[f.name] !== base[f.name];
    return { name: f.name, mineChanged, theirsChanged: theirs[f.name] !== base[f.name], proposed: mineChanged ? 'mine' : 'theirs' };
  });
}

// The colleague's texts with each decided field replaced by the chosen (or merged) text.
export function resolvedTexts(
  mine: Texts,
  theirs: Texts,
  choices: Partial<Record<EditableField, ConflictChoice>>,
  merged: Partial<Texts>,
): Texts {
  const out = { ...theirs };
  for (const [name, choice] of Object.entries(choices) as [EditableField, ConflictChoice][]) {
    if (choice === 'mine') out[name] = mine[name];
    else if (choice === 'merge') out[name] = merged[name] ?? mine[name];
  }
  return out;
}
