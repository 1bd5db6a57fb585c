/*
 * Supplies the built-in sample workspace: two SQL scripts that create and fill an in-memory SQLite
 * database, five example queries plus the query shown first, and the connection configurations
 * that point at them. The schema script must run before the rows script, as the SQLite opener
 * does, because the inserts need the tables. Both are plain multi-statement texts suited to a
 * single exec call. The sample connection is recognised by is_sample rather than by its path, and
 * the two network connections carry only host, port, database and user.
 */
#include "engines/sqlite/sample.hpp"

namespace dbc::sqlite {

// Tables are created in dependency order: artists before albums, albums and genres before tracks,
// customers before invoices, and the view last, after the four tables it joins. Five indexes cover
// the referencing columns and customers.country. Declared types such as DATE, NUMERIC(10,2) and
// BOOLEAN only set SQLite affinity, and the engine reads cells by stored type, so the date strings
// come back as Text cells and the prices as Float cells.
const char* const SAMPLE_SCHEMA_SQL = R"sql(
CREATE TABLE artists (
    artist_id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    country TEXT,
    founded INTEGER
);
CREATE TABLE albums (
    album_id INTEGER PRIMARY KEY,
    title TEXT NOT NULL,
    artist_id INTEGER NOT NULL REFERENCES artists(artist_id),
    release_date DATE,
    rating REAL
);
CREATE TABLE genres (
    genre_id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE tracks (
    track_id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    album_id INTEGER REFERENCES albums(album_id),
    genre_id INTEGER REFERENCES genres(genre_id),
    duration_ms INTEGER NOT NULL,
    unit_price NUMERIC(10,2) NOT NULL DEFAULT 0.99,
    explicit BOOLEAN NOT NULL DEFAULT 0,
    composer TEXT
);
CREATE TABLE customers (
    customer_id INTEGER PRIMARY KEY,
    first_name TEXT NOT NULL,
    last_name TEXT NOT NULL,
    email TEXT NOT NULL UNIQUE,
    city TEXT,
    country TEXT,
    signup_at DATETIME
);
CREATE TABLE invoices (
    invoice_id INTEGER PRIMARY KEY,
    customer_id INTEGER NOT NULL REFERENCES customers(customer_id),
    invoice_date DATETIME NOT NULL,
    total NUMERIC(10,2) NOT NULL
);
CREATE INDEX idx_albums_artist ON albums(artist_id);
CREATE INDEX idx_tracks_album ON tracks(album_id);
CREATE INDEX idx_tracks_genre ON tracks(genre_id);
CREATE INDEX idx_invoices_customer ON invoices(customer_id);
CREATE INDEX idx_customers_country ON customers(country);
CREATE VIEW track_catalog AS
    SELECT t.track_id, t.name AS track, ar.name AS artist, al.title AS album, g.name AS genre, t.unit_price
    FROM tracks t
    LEFT JOIN albums al ON al.album_id = t.album_id
    LEFT JOIN artists ar ON ar.artist_id = al.artist_id
    LEFT JOIN genres g ON g.genre_id = t.genre_id;
)sql";

// Rows carry explicit ids and go in parent-first order (genres, artists, albums, tracks,
// customers, invoices), so every reference names an existing row. Counts: 6 genres, 7 artists, 8
// albums, 15 tracks, 6 customers, 7 invoices. NULLs sit in nullable columns, such as one artist's
// country, one album's rating, several composers, one city and one signup time, and customer 6 has
// no invoice.
const char* const SAMPLE_ROWS_SQL = R"sql(
INSERT INTO genres (genre_id, name) VALUES
    (1, 'Rock'), (2, 'Jazz'), (3, 'Electronic'), (4, 'Classical'), (5, 'Hip-Hop'), (6, 'Ambient');
INSERT INTO artists (artist_id, name, country, founded) VALUES
    (1, 'Aurora Vale', 'SE', 2011),
    (2, 'The Glass Foundry', 'GB', 1998),
    (3, 'Kwame Mensah Collective', 'GH', 2015),
    (4, 'Wiener Kammerensemble', 'AT', 1987),
    (5, 'Static Bloom', NULL, 2019),
    (6, 'Nadia Orlova', 'RU', 2008),
    (7, 'Harbor Street Big Band', 'US', 1976);
INSERT INTO albums (album_id, title, artist_id, release_date, rating) VALUES
    (1, 'Northern Skies', 1, '2014-05-02', 4.6),
    (2, 'Glass Horizon', 2, '2001-11-20', 4.1),
    (3, 'Highlife Forever', 3, '2017-03-10', 4.8),
    (4, 'Strings at Dusk', 4, '1995-09-01', 4.9),
    (5, 'Signal Bloom', 5, '2020-07-15', 3.9),
    (6, 'Cold Static', 5, '2022-02-28', NULL),
    (7, 'Velvet Hours', 6, '2010-12-05', 4.3),
    (8, 'Big Band Revival', 7, '1981-06-14', 4.0);
INSERT INTO tracks (track_id, name, album_id, genre_id, duration_ms, unit_price, explicit, composer) VALUES
    (1, 'First Light', 1, 6, 254000, 0.99, 0, 'A. Lindqvist'),
    (2, 'Polar Drift', 1, 3, 301500, 0.99, 0, 'A. Lindqvist'),
    (3, 'Borealis', 1, 6, 420000, 1.29, 0, NULL),
    (4, 'Meridian Line', 2, 1, 198000, 0.99, 0, 'T. Ashcroft'),
    (5, 'Glasswork', 2, 1, 233000, 0.99, 1, 'M. Pryce'),
    (6, 'Accra Nights', 3, 5, 210000, 0.99, 0, 'K. Mensah'),
    (7, 'Highlife Forever', 3, 5, 265000, 1.29, 0, 'E. Owusu'),
    (8, 'Adagio in G', 4, 4, 512000, 1.49, 0, 'F. Hollweger'),
    (9, 'Nocturne', 4, 4, 388000, 1.49, 0, 'L. Brandauer'),
    (10, 'Bloom', 5, 3, 276000, 0.99, 0, NULL),
    (11, 'Decay', 6, 3, 244000, 0.99, 1, NULL),
    (12, 'White Noise', 6, 6, 600000, 0.79, 0, NULL),
    (13, 'Velvet Hours', 7, 2, 329000, 1.29, 0, 'N. Orlova'),
    (14, 'Midnight Rail', 7, 2, 287000, 1.29, 0, 'D. Sokolov'),
    (15, 'Swing Street', 8, 2, 201000, 0.99, 0, 'R. Whitfield');
INSERT INTO customers (customer_id, first_name, last_name, email, city, country, signup_at) VALUES
    (1, 'Zofia', 'Nowak', 'zofia.nowak@example.com', 'Kraków', 'PL', '2023-01-12 09:30:00'),
    (2, 'Tiago', 'Ferreira', 'tiago.ferreira@example.com', 'Porto', 'PT', '2023-02-03 14:05:00'),
    (3, 'Haruto', 'Sato', 'haruto.sato@example.com', 'Osaka', 'JP', '2023-02-19 22:11:00'),
    (4, 'Elin', 'Berg', 'elin.berg@example.com', NULL, 'SE', '2023-03-30 08:45:00'),
    (5, 'Priya', 'Raman', 'priya.raman@example.com', 'Chennai', 'IN', '2023-04-22 17:20:00'),
    (6, 'Jonas', 'Weber', 'jonas.weber@example.com', 'Leipzig', 'DE', NULL);
INSERT INTO invoices (invoice_id, customer_id, invoice_date, total) VALUES
    (1, 1, '2023-05-01 10:00:00', 3.96),
    (2, 1, '2023-06-14 11:30:00', 1.29),
    (3, 2, '2023-05-21 09:15:00', 2.58),
    (4, 3, '2023-07-02 20:00:00', 4.47),
    (5, 4, '2023-07-19 12:40:00', 0.79),
    (6, 5, '2023-08-05 16:05:00', 2.28),
    (7, 2, '2023-08-30 13:00:00', 1.49);
)sql";

// Each entry pairs a menu label with its SQL. On the sample rows, the LIMIT 20 and LIMIT 50
// queries return all 15 tracks; Tracks per genre gives 3 each for genres 2, 3 and 6 and 2 for the
// other three. Revenue by customer keeps customer 6 through the LEFT JOIN with 0 invoices and a
// NULL sum, which SQLite sorts last under DESC, after customer 1 at 5.25 (3.96 + 1.29).
const std::array<ExampleQuery, 5> SAMPLE_QUERIES = {{
    {"Top tracks by price",
     "SELECT name, unit_price, duration_ms\n"
     "FROM tracks\n"
     "ORDER BY unit_price DESC, name\n"
     "LIMIT 20;"},
    {"Albums with artist",
     "SELECT al.title AS album, ar.name AS artist, al.rating\n"
     "FROM albums al\n"
     "JOIN artists ar ON ar.artist_id = al.artist_id\n"
     "ORDER BY al.rating DESC;"},
    {"Revenue by customer",
     "SELECT c.first_name || ' ' || c.last_name AS customer,\n"
     "       COUNT(i.invoice_id) AS invoices,\n"
     "       ROUND(SUM(i.total), 2) AS spent\n"
     "FROM customers c\n"
     "LEFT JOIN invoices i ON i.customer_id = c.customer_id\n"
     "GROUP BY c.customer_id\n"
     "ORDER BY spent DESC;"},
    {"Catalog view",
     "SELECT track, artist, album, genre, unit_price\n"
     "FROM track_catalog\n"
     "ORDER BY artist, album\n"
     "LIMIT 50;"},
    {"Tracks per genre",
     "SELECT g.name AS genre, COUNT(*) AS tracks\n"
     "FROM tracks t\n"
     "JOIN genres g ON g.genre_id = t.genre_id\n"
     "GROUP BY g.genre_id\n"
     "ORDER BY tracks DESC;"},
}};

// Same join as the Albums with artist entry plus release_date, so it returns all 8 albums, with
// the NULL rating of album 6 sorted last.
const std::string_view INITIAL_QUERY =
    "SELECT al.title AS album, ar.name AS artist, al.rating, al.release_date\n"
    "FROM albums al\n"
    "JOIN artists ar ON ar.artist_id = al.artist_id\n"
    "ORDER BY al.rating DESC;";

ConnectionConfig sample_connection() {
    ConnectionConfig config;
    // A new random version-4 id on every call, so each call yields its own configuration id.
    config.id = Uuid::new_v4();
    config.name = "Sample \u00b7 chinook";
    config.engine = EngineKind::Sqlite;
    // Port 0 and the ":memory:" path reach neither network nor disk; open_session routes on
    // is_sample before reading either field.
    config.port = 0;
    // "main" is also the one schema name the SQLite catalog loader produces.
    config.database = "main";
    config.file_path = ":memory:";
    // Unlike the example connections, the sample starts out marked connected.
    config.connected = true;
    config.is_sample = true;
    return config;
}

std::vector<ConnectionConfig> example_connections() {
    // 5432 and 3306 are the default ports of PostgreSQL and MySQL; neither entry sets a password.
    ConnectionConfig analytics = ConnectionConfig::fresh("Analytics \u00b7 prod", EngineKind::Postgres);
    analytics.host = "analytics-db.internal";
    analytics.port = 5432;
    analytics.database = "analytics";
    analytics.user = "reader";

    ConnectionConfig shop = ConnectionConfig::fresh("Shop \u00b7 staging", EngineKind::Mysql);
    shop.host = "shop-staging.internal";
    shop.port = 3306;
    shop.database = "shop";
    shop.user = "app";

    return {std::move(analytics), std::move(shop)};
}

}  // namespace dbc::sqlite
