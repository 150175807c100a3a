-- A shop of its own for the bulk translation tests (shop 3), so their jobs and approvals never
-- touch the products the other browser tests expect: 301 and 302 only in Polish, 303 in both.
INSERT INTO ps_product_lang
  (id_product, id_shop, id_lang, description, description_short, link_rewrite, meta_description,
   meta_keywords, meta_title, name, available_now, available_later, delivery_in_stock,
   delivery_out_stock, `usage`)
VALUES
  (301, 3, 1, '<p>Kubek z <strong>gliny</strong>.</p>', '<p>Kubek.</p>', 'kubek', 'Gliniany kubek.', 'kubek', 'Gliniany kubek', 'Gliniany kubek', 'Dostępny', 'Na zamówienie', '', '', '<p>Myć ręcznie.</p>'),
  (302, 3, 1, '<p>Talerz z <strong>porcelany</strong>.</p>', '<p>Talerz.</p>', 'talerz', 'Porcelanowy talerz.', 'talerz', 'Porcelanowy talerz', 'Porcelanowy talerz', 'Dostępny', 'Na zamówienie', '', '', '<p>Można myć w zmywarce.</p>'),
  (303, 3, 1, '<p>Dzbanek ze <strong>szkła</strong>.</p>', '<p>Dzbanek.</p>', 'dzbanek', 'Szklany dzbanek.', 'dzbanek', 'Szklany dzbanek', 'Szklany dzbanek', 'Dostępny', 'Na zamówienie', '', '', '<p>Myć ręcznie.</p>'),
  (303, 3, 2, '<p>A jug of <strong>glass</strong>.</p>', '<p>A jug.</p>', 'jug', 'A glass jug.', 'jug', 'Glass jug', 'Glass jug', 'In stock', 'To order', '', '', '<p>Wash by hand.</p>');
