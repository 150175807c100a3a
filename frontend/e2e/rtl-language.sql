-- A right-to-left language for the browser tests only, with a few texts of the front-end.
INSERT INTO qel_language
  (id, created_at, name, iso_code, lang_code, date_format, date_format_short, rtl, is_default, active, flag)
VALUES (3, NOW(3), 'العربية', 'ar', 'ar-SA', 'd/m/Y H:i:s', 'd/m/Y', 1, 0, 1, 'sa');

INSERT INTO qel_translations (lang_id, scope_id, component_id, `key`, data)
SELECT 3, s.id, c.id, t.k, t.v
FROM (SELECT 'auth' AS comp, 'sign_in' AS k, 'تسجيل الدخول' AS v
      UNION ALL SELECT 'auth', 'email', 'البريد الإلكتروني'
      UNION ALL SELECT 'auth', 'password', 'كلمة المرور'
      UNION ALL SELECT 'common', 'language', 'اللغة') t
JOIN qel_scopes s ON s.name = 'Frontend'
JOIN qel_components c ON c.name = t.comp;
