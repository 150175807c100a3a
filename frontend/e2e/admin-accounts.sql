-- Accounts for the browser tests of the account administration: 25 to page through (every
-- fifth an editor, two inactive, two unverified, the last six from Google), one whose name holds
-- a literal percent sign, one to deactivate and one to delete. Passwords: DemoPassword1.
INSERT INTO qel_customers
  (email, password, first_name, last_name, role, provider, provider_id, avatar_url, is_active,
   email_verified, email_verification_token, password_reset_token, lang, created_at, updated_at)
VALUES
  ('list-01@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 01', 'user', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 999 MINUTE, NOW(3) - INTERVAL 999 MINUTE),
  ('list-02@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 02', 'user', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 998 MINUTE, NOW(3) - INTERVAL 998 MINUTE),
  ('list-03@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 03', 'user', 'local', '', '', false, true, '', '', 'pl', NOW(3) - INTERVAL 997 MINUTE, NOW(3) - INTERVAL 997 MINUTE),
  ('list-04@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 04', 'user', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 996 MINUTE, NOW(3) - INTERVAL 996 MINUTE),
  ('list-05@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 05', 'editor', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 995 MINUTE, NOW(3) - INTERVAL 995 MINUTE),
  ('list-06@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 06', 'user', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 994 MINUTE, NOW(3) - INTERVAL 994 MINUTE),
  ('list-07@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 07', 'user', 'local', '', '', false, true, '', '', 'pl', NOW(3) - INTERVAL 993 MINUTE, NOW(3) - INTERVAL 993 MINUTE),
  ('list-08@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 08', 'user', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 992 MINUTE, NOW(3) - INTERVAL 992 MINUTE),
  ('list-09@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 09', 'user', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 991 MINUTE, NOW(3) - INTERVAL 991 MINUTE),
  ('list-10@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 10', 'editor', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 990 MINUTE, NOW(3) - INTERVAL 990 MINUTE),
  ('list-11@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 11', 'user', 'local', '', '', true, false, '', '', 'pl', NOW(3) - INTERVAL 989 MINUTE, NOW(3) - INTERVAL 989 MINUTE),
  ('list-12@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 12', 'user', 'local', '', '', true, false, '', '', 'pl', NOW(3) - INTERVAL 988 MINUTE, NOW(3) - INTERVAL 988 MINUTE),
  ('list-13@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 13', 'user', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 987 MINUTE, NOW(3) - INTERVAL 987 MINUTE),
  ('list-14@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 14', 'user', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 986 MINUTE, NOW(3) - INTERVAL 986 MINUTE),
  ('list-15@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 15', 'editor', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 985 MINUTE, NOW(3) - INTERVAL 985 MINUTE),
  ('list-16@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 16', 'user', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 984 MINUTE, NOW(3) - INTERVAL 984 MINUTE),
  ('list-17@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 17', 'user', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 983 MINUTE, NOW(3) - INTERVAL 983 MINUTE),
  ('list-18@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 18', 'user', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 982 MINUTE, NOW(3) - INTERVAL 982 MINUTE),
  ('list-19@paging.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Lista', 'Strona 19', 'user', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 981 MINUTE, NOW(3) - INTERVAL 981 MINUTE),
  ('list-20@paging.e2e.zoreziva.localhost', '', 'Lista', 'Strona 20', 'editor', 'google', 'g-list-20@paging.e2e.zoreziva.localhost', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 980 MINUTE, NOW(3) - INTERVAL 980 MINUTE),
  ('list-21@paging.e2e.zoreziva.localhost', '', 'Lista', 'Strona 21', 'user', 'google', 'g-list-21@paging.e2e.zoreziva.localhost', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 979 MINUTE, NOW(3) - INTERVAL 979 MINUTE),
  ('list-22@paging.e2e.zoreziva.localhost', '', 'Lista', 'Strona 22', 'user', 'google', 'g-list-22@paging.e2e.zoreziva.localhost', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 978 MINUTE, NOW(3) - INTERVAL 978 MINUTE),
  ('list-23@paging.e2e.zoreziva.localhost', '', 'Lista', 'Strona 23', 'user', 'google', 'g-list-23@paging.e2e.zoreziva.localhost', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 977 MINUTE, NOW(3) - INTERVAL 977 MINUTE),
  ('list-24@paging.e2e.zoreziva.localhost', '', 'Lista', 'Strona 24', 'user', 'google', 'g-list-24@paging.e2e.zoreziva.localhost', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 976 MINUTE, NOW(3) - INTERVAL 976 MINUTE),
  ('list-25@paging.e2e.zoreziva.localhost', '', 'Lista', 'Strona 25', 'editor', 'google', 'g-list-25@paging.e2e.zoreziva.localhost', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 975 MINUTE, NOW(3) - INTERVAL 975 MINUTE),
  ('percent@e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Rabat', '100% taniej', 'user', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 900 MINUTE, NOW(3) - INTERVAL 900 MINUTE),
  ('deactivate-me@e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Ewa', 'Dezaktywowana', 'editor', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 800 MINUTE, NOW(3) - INTERVAL 800 MINUTE),
  ('delete-me@e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Dawid', 'Usuwany', 'user', 'local', '', '', true, true, '', '', 'pl', NOW(3) - INTERVAL 700 MINUTE, NOW(3) - INTERVAL 700 MINUTE);

-- The account of the second-factor test (English pages), an editor.
INSERT INTO qel_customers
  (email, password, first_name, last_name, role, provider, provider_id, avatar_url, is_active,
   email_verified, email_verification_token, password_reset_token, lang, created_at, updated_at)
VALUES
  ('totp@security.e2e.zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy', 'Second', 'Factor', 'editor', 'local', '', '', true, true, '', '', 'en', NOW(3), NOW(3));
