-- A month of one-event sessions, the shape of the viewer's own log (every
-- build of the environment is a session): run with the sqlite3 shell and
-- `.parameter set :n COUNT` on an empty file. Oldest first, as written.
create table if not exists Logs (Id int Primary key, Title VARCHAR[255] NOT NULL, SessionGuid VARCHAR[50] NOT NULL, Detail text, EventTime varchar[50], EventType int );
create table if not exists DbVersion (Id int Primary key, Version int );
insert into DbVersion (Version) values (1);
with recursive n(i) as (select 0 union all select i + 1 from n where i + 1 < :n)
insert into Logs (Title, Detail, EventTime, EventType, SessionGuid)
select 'Application Start', 'Version 1.0.1.0',
       strftime('%d/%m/%Y %H:%M:%S', '2025-03-01', '+' || (i * 2592000 / :n) || ' seconds'), 0,
       printf('{%08X-%04X-4%03X-8%03X-%012X}', abs(random()) % 4294967296, abs(random()) % 65536,
              abs(random()) % 4096, abs(random()) % 4096, i)
from n;
