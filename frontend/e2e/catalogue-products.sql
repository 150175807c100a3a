-- Products of the browser tests of search, conflicts, history and translation warnings; the
-- demo's products 1 and 2 stay as the editor tests expect them.
INSERT INTO ps_product_lang
  (id_product, id_shop, id_lang, description, description_short, link_rewrite, meta_description,
   meta_keywords, meta_title, name, available_now, available_later, delivery_in_stock,
   delivery_out_stock, `usage`)
VALUES
  (101, 1, 1, '<p>Łyżka z drewna <strong>bukowego</strong>.</p>', '<p>Łyżka kuchenna.</p>', 'drewniana-lyzka', 'Drewniana łyżka kuchenna.', 'łyżka', 'Drewniana łyżka', 'Drewniana łyżka', 'Dostępna', 'Na zamówienie', '', '', '<p>Myć ręcznie.</p>'),
  (101, 1, 2, '<p>A spoon of <strong>beech</strong> wood.</p>', '<p>A kitchen spoon.</p>', 'wooden-spoon', 'A wooden kitchen spoon.', 'spoon', 'Wooden spoon', 'Wooden spoon', 'In stock', 'To order', '', '', '<p>Wash by hand.</p>'),
  (102, 1, 1, '<p>Miska z drewna <strong>oliwnego</strong>.</p>', '<p>Miska na sałatę.</p>', 'drewniana-miska', 'Drewniana miska.', 'miska', 'Drewniana miska', 'Drewniana miska', 'Dostępna', 'Na zamówienie', '', '', '<p>Olejować raz w miesiącu.</p>'),
  (102, 1, 2, '<p>A bowl of <strong>olive</strong> wood.</p>', '<p>A salad bowl.</p>', 'wooden-bowl', 'A wooden bowl.', 'bowl', 'Wooden bowl', 'Wooden bowl', 'In stock', 'To order', '', '', '<p>Oil it once a month.</p>'),
  (103, 1, 1, '<p>Deska z <strong>dębu</strong>. <a href="https://example.com/pielegnacja">Pielęgnacja</a>&#160;deski.</p>', '<p>Deska do krojenia.</p>', 'deska-do-krojenia', 'Dębowa deska do krojenia.', 'deska', 'Drewniana deska do krojenia', 'Drewniana deska do krojenia', 'Dostępna', 'Na zamówienie', '', '', '<p>Nie myć w zmywarce.</p>'),
  (103, 1, 2, '<p>A board of <strong>oak</strong>. <a href="https://example.com/care">Caring</a>&#160;for it.</p>', '<p>A cutting board.</p>', 'wooden-cutting-board', 'An oak cutting board.', 'board', 'Wooden cutting board', 'Wooden cutting board', 'In stock', 'To order', '', '', '<p>Not for the dishwasher.</p>'),
  (104, 1, 2, '<p>A cup.</p>', '<p>A cup.</p>', 'cafe-cup', 'A cup.', 'cup', 'Café cup', 'Café cup', 'In stock', 'To order', '', '', '<p>Rinse.</p>'),
  (105, 1, 1, '<p>Tylko po polsku.</p>', '<p>Opis.</p>', 'drewniany-widelec', 'Widelec.', 'widelec', 'Drewniany widelec', 'Drewniany widelec', 'Dostępny', 'Na zamówienie', '', '', '<p>Myć ręcznie.</p>');

-- The product of the browser test of a database outage (its save waits for the database).
INSERT INTO ps_product_lang
  (id_product, id_shop, id_lang, description, description_short, link_rewrite, meta_description,
   meta_keywords, meta_title, name, available_now, available_later, delivery_in_stock,
   delivery_out_stock, `usage`)
VALUES
  (120, 1, 1, '<p>Dzbanek z <strong>gliny</strong>.</p>', '<p>Dzbanek.</p>', 'gliniany-dzbanek', 'Gliniany dzbanek.', 'dzbanek', 'Gliniany dzbanek', 'Gliniany dzbanek', 'Dostępny', 'Na zamówienie', '', '', '<p>Myć ręcznie.</p>');
