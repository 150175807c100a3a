#!/usr/bin/python3
"""Writes db/demo_catalogue.sql from products.py: the demo catalogue that scripts/run loads.

Products 3 to 42 of shop 1, in Polish (1) and English (2). The last four exist only in Polish.
The first four had a Polish change after their English text was written: their Polish text
holds it, their English text does not, and qel_product_history shows the English save in
September 2026 and the Polish change in December. Every marked-up field is checked here as
well-formed XML. Run: tools/demo-catalogue/generate.py > db/demo_catalogue.sql
"""
import html
import sys
import xml.dom.minidom

from products import PRODUCTS

FIRST_ID = 3
POLISH_ONLY = 4
CHANGED_LATER = 4
ENGLISH_SAVED = "2026-09-14 09:30:00.000"
POLISH_CHANGED = "2026-12-02 14:05:00.000"
LATER_FEATURE = ("Od grudnia 2026 wysyłany w opakowaniu bez plastiku",
                 None)  # the Polish change; English was not updated

WORDS = {
    1: dict(highlights="Najważniejsze cechy", specs="Dane techniczne", feature="Cecha",
            value="Wartość", more="Jak dbać o nasze produkty, przeczytasz w",
            guide="poradniku pielęgnacji", contact="Pytania? Napisz do nas:",
            now="Dostępny od ręki", later="Dostępny na zamówienie",
            in_stock="Wysyłka w 24 godziny", out_stock="Wysyłka w 7 dni",
            guide_url="https://example.com/pl/pielegnacja"),
    2: dict(highlights="Highlights", specs="Specifications", feature="Feature", value="Value",
            more="Read how to look after our products in the", guide="care guide",
            contact="Questions? Write to us:", now="In stock", later="Available to order",
            in_stock="Ships within 24 hours", out_stock="Ships within 7 days",
            guide_url="https://example.com/en/care"),
}

POLISH = str.maketrans("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ×Ø", "acelnoszzACELNOSZZxO")


def slug(name):
    out = []
    for c in name.translate(POLISH).lower():
        out.append(c if c.isascii() and c.isalnum() else "-")
    return "-".join(p for p in "".join(out).split("-") if p)


def esc(text):
    return html.escape(text, quote=False)


def description(lang, name, lead, features, facts, index):
    w = WORDS[lang]
    items = "".join("<li>%s</li>" % esc(f) for f in features)
    rows = "".join("<tr><td>%s</td><td>%s</td></tr>" % (esc(k), esc(v)) for k, v in facts)
    feature_list = "<h3>%s</h3><ul>%s</ul>" % (w["highlights"], items)
    table = ("<h3>%s</h3><table><thead><tr><th>%s</th><th>%s</th></tr></thead>"
             "<tbody>%s</tbody></table>") % (w["specs"], w["feature"], w["value"], rows)
    body = feature_list + table if index % 2 == 0 else table + feature_list
    closing = '<p>%s <a href="%s">%s</a>.</p>' % (w["more"], w["guide_url"], w["guide"])
    if index % 3 == 0:
        closing += '<p><em>%s</em> <a href="mailto:sklep@example.com">sklep@example.com</a></p>' % w["contact"]
    return "<h2>%s</h2><p>%s</p>%s%s" % (esc(name), esc(lead), body, closing)


def check(text, where):
    try:
        xml.dom.minidom.parseString("<root>%s</root>" % text)
    except Exception as e:
        sys.exit("%s: not well-formed: %s" % (where, e))
    return text


def sql(value):
    return "'" + value.replace("\\", "\\\\").replace("'", "''") + "'"


def row(pid, lang, name, lead, features, facts, care, keywords, index):
    w = WORDS[lang]
    desc = check(description(lang, name, lead, features, facts, index), "%d/%d" % (pid, lang))
    values = [desc, "<p>%s</p>" % esc(lead), slug(name), lead, keywords, name, name,
              w["now"], w["later"], w["in_stock"], w["out_stock"], "<p>%s</p>" % esc(care)]
    return "  (%d, 1, %d, %s)" % (pid, lang, ", ".join(sql(v) for v in values)), desc


def main():
    rows, history = [], []
    for index, p in enumerate(PRODUCTS):
        (pl_name, en_name, pl_lead, en_lead, features, facts, pl_care, en_care, pl_kw, en_kw) = p
        pid = FIRST_ID + index
        pl_features = [f[0] for f in features]
        en_features = [f[1] for f in features]
        pl_facts = [(f[0], f[2]) for f in facts]
        en_facts = [(f[1], f[3]) for f in facts]
        changed = index < CHANGED_LATER
        if changed:
            _, before = row(pid, 1, pl_name, pl_lead, pl_features, pl_facts, pl_care, pl_kw, index)
            pl_features = pl_features + [LATER_FEATURE[0]]
        text, after = row(pid, 1, pl_name, pl_lead, pl_features, pl_facts, pl_care, pl_kw, index)
        rows.append(text)
        if index < len(PRODUCTS) - POLISH_ONLY:
            text, english = row(pid, 2, en_name, en_lead, en_features, en_facts, en_care, en_kw, index)
            rows.append(text)
        if changed:
            history.append((pid, 2, "", english, ENGLISH_SAVED))
            history.append((pid, 1, before, after, POLISH_CHANGED))
    out = sys.stdout
    out.write("-- The demo catalogue of scripts/run (written by tools/demo-catalogue/generate.py;\n"
              "-- edit products.py and run it again). Products 3 to 42 of shop 1: 39 to 42 only in\n"
              "-- Polish; 3 to 6 with a Polish change (December 2026) made after their English\n"
              "-- text (September 2026), as their history rows show. Loaded once, after db/seed.sql;\n"
              "-- rows that exist are kept.\n\n")
    out.write("INSERT IGNORE INTO ps_product_lang\n"
              "  (id_product, id_shop, id_lang, description, description_short, link_rewrite,\n"
              "   meta_description, meta_keywords, meta_title, name, available_now, available_later,\n"
              "   delivery_in_stock, delivery_out_stock, `usage`)\nVALUES\n")
    out.write(",\n".join(rows) + ";\n\n")
    out.write("-- Who saved what and when, for the products changed in one language only.\n")
    for pid, lang, old, new, at in history:
        out.write("INSERT INTO qel_product_history\n"
                  "  (id_product, id_shop, id_lang, field, old_text, new_text, account_id, created_at)\n"
                  "SELECT %d, 1, %d, 'description', %s,\n  %s,\n  c.id, '%s'\n"
                  "FROM qel_customers c WHERE c.email = 'demo@zoreziva.localhost'\n"
                  "  AND NOT EXISTS (SELECT 1 FROM qel_product_history h WHERE h.id_product = %d\n"
                  "    AND h.id_shop = 1 AND h.id_lang = %d AND h.created_at = '%s');\n"
                  % (pid, lang, sql(old), sql(new), at, pid, lang, at))


if __name__ == "__main__":
    main()
